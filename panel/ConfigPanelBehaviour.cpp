#include "panel/ConfigPanel.h"

// Called after every change the user makes as well as at the end, so that the
// store's own delayed save has the change on disk within seconds: a run that is
// killed, or whose display vanishes, keeps what the user chose. Values that did
// not change leave the file untouched.
void ConfigPanel::storeValues() { values.write (*appProperties.getUserSettings()); }

//==============================================================================
void ConfigPanel::applyMode()
{
    if (link.getChosenPort().identifier.isEmpty())
    {
        for (auto* control : { static_cast<juce::Component*> (btnStereo.get()),
                               static_cast<juce::Component*> (btnSplit.get()),
                               static_cast<juce::Component*> (sensitivityLabel1.get()),
                               static_cast<juce::Component*> (Slider1.get()),
                               static_cast<juce::Component*> (sensitivityLabel2.get()),
                               static_cast<juce::Component*> (Slider2.get()) })
            control->setVisible (false);

        return;
    }

    btnStereo->setVisible (true);
    btnSplit->setVisible (true);
    sensitivityLabel1->setVisible (true);
    Slider1->setVisible (true);

    if (values.stereoMode)
    {
        sensitivityLabel1->setText (TRANS ("Sensitivity (dB)"), juce::dontSendNotification);
        sensitivityLabel2->setVisible (false);
        Slider2->setVisible (false);
        Slider1->setValue (values.volumeMix, juce::dontSendNotification);
    }
    else
    {
        sensitivityLabel1->setText (TRANS ("Sensitivity Ch1 (dB)"), juce::dontSendNotification);
        sensitivityLabel2->setVisible (true);
        Slider2->setVisible (true);
        Slider1->setValue (values.volumeCh1, juce::dontSendNotification);
        Slider2->setValue (values.volumeCh2, juce::dontSendNotification);
    }

    if (auto* output = link.getOutput())
        voice.sendState (*output, values);
}

//==============================================================================
void ConfigPanel::buttonClicked (juce::Button* button)
{
    // A change of mode arrives twice: first for the button going off, then for
    // the one clicked. Each call applies the mode in force at that moment, which
    // is Stereo Mix only once its button is on.
    if (button == btnStereo.get() || button == btnSplit.get())
    {
        values.stereoMode = btnStereo->getToggleState();
        storeValues();
        applyMode();
    }
    else if (button == Refresh.get())
    {
        refreshDeviceList();
    }
}

void ConfigPanel::sliderValueChanged (juce::Slider* slider) { takeSensitivity (slider, (int) slider->getValue()); }

void ConfigPanel::takeSensitivity (juce::Slider* slider, int value)
{
    if (slider == Slider1.get())
    {
        if (values.stereoMode)
        {
            values.volumeMix = value;
            sendParameter (MixSensitivity, (juce::uint8) values.volumeMix);
        }
        else
        {
            values.volumeCh1 = value;
            sendParameter (Ch1Sensitivity, (juce::uint8) values.volumeCh1);
        }
    }
    else if (slider == Slider2.get())
    {
        values.volumeCh2 = value;
        sendParameter (Ch2Sensitivity, (juce::uint8) values.volumeCh2);
    }
    else
    {
        return;
    }

    storeValues();
}

void ConfigPanel::commitPendingEdit()
{
    // Confirming through the box itself would hide its editor and move the focus,
    // which asks the X server; after the display is lost that must not happen.
    for (auto* slider : { Slider1.get(), Slider2.get() })
        if (slider != nullptr)
            if (const auto value = slider->getPendingEditValue())
                takeSensitivity (slider, *value);
}

void ConfigPanel::showSettingsProblem (LinkStatusLine::SettingsProblem problem,
                                       const juce::File& file,
                                       const juce::String& why)
{
    statusLine->setSettingsProblem (problem, file, why);
}
