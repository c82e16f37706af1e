/* A stand-in for the amplifier on a real ALSA sequencer: a client with one
   writable port named as the amplifier's, which prints every message it
   receives as the test host prints what it sends, one flushed line each:

       send B0 63 01

   On standard error it says "ready CLIENT:PORT SECONDS" once the port exists,
   SECONDS on the monotonic clock. It runs
   until it is ended by a signal; the kernel then removes its client and port,
   as it does for a device switched off. SIGUSR1 switches it off and on again
   at once: the client ends and a new one takes its place, which the sequencer
   gives the lowest free address, the old one.

   Options: --client NAME and --port NAME (default "TAVRIN USB MIDI" and
   "TAVRIN USB MIDI 1"). */

#include <alsa/asoundlib.h>

#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <time.h>

static volatile sig_atomic_t restartWanted = 0;

static void wantRestart (int signalNumber)
{
    (void) signalNumber;
    restartWanted = 1;
}

static const char* clientName = "TAVRIN USB MIDI";
static const char* portName = "TAVRIN USB MIDI 1";

/* The amplifier's client and port; NULL, having said why, when either cannot be made. */
static snd_seq_t* switchOn (void)
{
    snd_seq_t* seq = NULL;
    int err = snd_seq_open (&seq, "default", SND_SEQ_OPEN_INPUT, 0);

    if (err < 0)
    {
        fprintf (stderr, "cannot open the sequencer: %s\n", snd_strerror (err));
        return NULL;
    }

    snd_seq_set_client_name (seq, clientName);

    // A device's port: others may write to it and subscribe to write to it.
    const int port = snd_seq_create_simple_port (seq,
                                                 portName,
                                                 SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_SUBS_WRITE,
                                                 SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_HARDWARE);

    if (port < 0)
    {
        fprintf (stderr, "cannot create the port: %s\n", snd_strerror (port));
        snd_seq_close (seq);
        return NULL;
    }

    struct timespec now;
    clock_gettime (CLOCK_MONOTONIC, &now);
    fprintf (stderr, "ready %d:%d %ld.%09ld\n", snd_seq_client_id (seq), port, (long) now.tv_sec, (long) now.tv_nsec);
    fflush (stderr);
    return seq;
}

int main (int argc, char** argv)
{
    for (int i = 1; i + 1 < argc; i += 2)
    {
        if (strcmp (argv[i], "--client") == 0)
            clientName = argv[i + 1];
        else if (strcmp (argv[i], "--port") == 0)
            portName = argv[i + 1];
        else
        {
            fprintf (stderr, "usage: %s [--client NAME] [--port NAME]\n", argv[0]);
            return 2;
        }
    }

    // Without SA_RESTART, so that the signal ends a wait for input.
    struct sigaction action;
    memset (&action, 0, sizeof action);
    action.sa_handler = wantRestart;
    sigemptyset (&action.sa_mask);
    sigaction (SIGUSR1, &action, NULL);

    snd_seq_t* seq = switchOn();

    if (seq == NULL)
        return 1;

    snd_midi_event_t* decoder = NULL;
    int err;

    if ((err = snd_midi_event_new (256, &decoder)) < 0)
    {
        fprintf (stderr, "cannot make a MIDI decoder: %s\n", snd_strerror (err));
        return 1;
    }

    // Each message whole, with its status byte, as it was sent.
    snd_midi_event_no_status (decoder, 1);

    for (;;)
    {
        if (restartWanted)
        {
            restartWanted = 0;
            snd_seq_close (seq);

            if ((seq = switchOn()) == NULL)
                return 1;

            snd_midi_event_reset_decode (decoder);
        }

        snd_seq_event_t* event = NULL;
        const int got = snd_seq_event_input (seq, &event);

        if (got == -EINTR)
            continue;

        if (got == -ENOSPC)
        {
            // Messages were lost: the test sees the gap as missing lines.
            fprintf (stderr, "input overran\n");
            continue;
        }

        if (got < 0)
        {
            fprintf (stderr, "cannot read from the sequencer: %s\n", snd_strerror (got));
            return 1;
        }

        unsigned char bytes[256];
        const long size = snd_midi_event_decode (decoder, bytes, (long) sizeof bytes, event);

        // Announcements and other events that carry no MIDI message.
        if (size <= 0)
            continue;

        fputs ("send", stdout);

        for (long i = 0; i < size; ++i)
            printf (" %02X", bytes[i]);

        putchar ('\n');
        fflush (stdout);
    }
}
