#include "app/SettingsProblem.h"

juce::String describeSettingsProblem (SettingsProblem problem, const juce::String& path)
{
    switch (problem)
    {
        case SettingsProblem::cannotSave:
            return TRANS ("Settings cannot be saved to ") + path;
        case SettingsProblem::readOnly:
            return TRANS ("Settings not saved: the file is read-only. ") + path;
        case SettingsProblem::cannotRead:
            return TRANS ("Settings file cannot be read, so nothing is saved over it: ") + path;
        case SettingsProblem::setAside:
            return TRANS ("Settings file damaged; what could be read is used. It was kept as ") + path;
        case SettingsProblem::damaged:
            return TRANS ("Settings file damaged: it could not be read whole: ") + path;
        case SettingsProblem::none:
            break;
    }

    return {};
}
