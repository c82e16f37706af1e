"""The framework's patched modules (cmake/PatchedJuceModule.cmake) refuse to
guess: a module of another version stops the configuration, naming both
versions and the patch; a patch that would need fuzz stops it too; and an
update that keeps the version but changes the module's files makes the copy
again, at the next build as well as at the next configuration. Each case
configures a small project over a fake module."""

import os
import shutil
import subprocess
import tempfile
import textwrap
import time
import unittest

REPO = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")

SOURCE = "int first;\nint second;\nint third;\nint fourth;\n"
# Changes the second line; its context is the lines around it.
PATCH = textwrap.dedent("""\
    --- a/fake_module/fake_module.cpp
    +++ b/fake_module/fake_module.cpp
    @@ -1,4 +1,4 @@
     int first;
    -int second;
    +int second_patched;
     int third;
     int fourth;
    """)


class PatchedModule(unittest.TestCase):
    def setUp(self):
        self.fresh()

    def fresh(self):
        """A fake module at version 7.0.5, its patch and a project folder."""
        self.root = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, self.root)
        self.modules = os.path.join(self.root, "modules")
        self.write("modules/fake_module/fake_module.cpp", SOURCE)
        self.write("modules/fake_module/native/fake_native.cpp", "int native;\n")
        self.set_version("7.0.5")
        self.write("fake.patch", PATCH)
        self.write("project/empty.c", "")

    def write(self, name, text):
        path = os.path.join(self.root, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w") as f:
            f.write(text)
        return path

    def set_version(self, version):
        self.write("modules/fake_module/fake_module.h",
                   " BEGIN_JUCE_MODULE_DECLARATION\n  ID:               fake_module\n"
                   "  version:          %s\n END_JUCE_MODULE_DECLARATION\n" % version)

    def configure(self, made_for="7.0.5"):
        self.write("project/CMakeLists.txt", textwrap.dedent("""\
            cmake_minimum_required(VERSION 3.22)
            project(patched_module_test C)
            set(JUCE_MODULES_DIR "%s")
            add_library(fake_module INTERFACE)
            set_target_properties(fake_module PROPERTIES INTERFACE_SOURCES "${JUCE_MODULES_DIR}/fake_module/fake_module.cpp")
            add_library(tavrin_core STATIC empty.c)
            include("%s/cmake/PatchedJuceModule.cmake")
            tavrin_use_patched_juce_module(fake_module MADE_FOR %s PATCHES "%s/fake.patch")
            """ % (self.modules, REPO, made_for, self.root)))
        done = subprocess.run(["cmake", "-S", os.path.join(self.root, "project"), "-B", os.path.join(self.root, "build")],
                              capture_output=True, text=True, timeout=120)
        return done.returncode, done.stdout + done.stderr

    def replace_as_dpkg_does(self, name, text):
        """Unpacked beside the old file with the time it has in the package (a
        day before the build), then renamed over it."""
        path = self.write(name + ".dpkg-new", text)
        day_ago = time.time() - 86400
        os.utime(path, (day_ago, day_ago))
        os.replace(path, os.path.join(self.root, name))

    def build(self):
        done = subprocess.run(["cmake", "--build", os.path.join(self.root, "build")],
                              capture_output=True, text=True, timeout=120)
        return done.returncode, done.stdout + done.stderr

    def copy(self, name="fake_module.cpp"):
        path = os.path.join(self.root, "build", "juce-patched", "fake_module", name)
        if not os.path.exists(path):
            return ""
        with open(path) as f:
            return f.read()

    def test_each_change_is_applied_or_refused_with_a_reason(self):
        cases = [
            # (what, change before configuring, made for, configures, words the output must hold)
            ("the version the patch was made for", None, "7.0.5", True, []),
            ("another version", lambda: self.set_version("7.0.6"), "7.0.5", False,
             ["fake.patch: made for fake_module 7.0.5", "fake_module is 7.0.6"]),
            ("a patch that needs fuzz", lambda: self.write("modules/fake_module/fake_module.cpp",
                                                             SOURCE.replace("int third;", "int third_changed;")),
             "7.0.5", False, ["fake.patch does not apply"]),
        ]
        for what, change, made_for, configures, words in cases:
            with self.subTest(what):
                self.fresh()
                if change:
                    change()
                code, output = self.configure(made_for)
                self.assertEqual(code == 0, configures, output)
                for word in words:
                    self.assertIn(word, output)
                if configures:
                    self.assertIn("int second_patched;", self.copy())

    def test_an_update_that_keeps_the_version_remakes_the_copy(self):
        code, output = self.configure()
        self.assertEqual(code, 0, output)
        self.write("modules/fake_module/fake_module.cpp", SOURCE + "int fifth;\n")
        code, output = self.configure()
        self.assertEqual(code, 0, output)
        self.assertEqual(self.copy(), SOURCE.replace("second", "second_patched") + "int fifth;\n")

    def test_the_next_build_follows_the_module_and_the_patch(self):
        updated = SOURCE + "int fifth;\n"
        cases = [
            # (what, change, the copy's file, what it must then hold)
            ("a source changed in place",
             lambda: self.write("modules/fake_module/fake_module.cpp", updated),
             "fake_module.cpp", "int fifth;"),
            ("a source replaced as dpkg does, by a file older than the build",
             lambda: self.replace_as_dpkg_does("modules/fake_module/fake_module.cpp", updated),
             "fake_module.cpp", "int fifth;"),
            ("a source of a subfolder replaced as dpkg does",
             lambda: self.replace_as_dpkg_does("modules/fake_module/native/fake_native.cpp", "int native_updated;\n"),
             "native/fake_native.cpp", "int native_updated;"),
            ("a file added to a subfolder",
             lambda: self.write("modules/fake_module/native/fake_added.cpp", "int added;\n"),
             "native/fake_added.cpp", "int added;"),
            ("a changed patch",
             lambda: self.write("fake.patch", PATCH.replace("second_patched", "second_repatched")),
             "fake_module.cpp", "int second_repatched;"),
        ]
        for what, change, name, held in cases:
            with self.subTest(what):
                self.fresh()
                code, output = self.configure()
                self.assertEqual(code, 0, output)
                code, output = self.build()
                self.assertEqual(code, 0, output)
                change()
                code, output = self.build()
                self.assertEqual(code, 0, output)
                self.assertIn(held, self.copy(name))
                if name == "fake_module.cpp":
                    self.assertNotIn("int second;", self.copy(name), "the copy was not patched")


if __name__ == "__main__":
    unittest.main()
