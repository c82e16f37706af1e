#include "panel/PanelLogo.h"

#include "TavrinResources.h"

namespace
{
struct LogoSource
{
    const char* data;
    int size;
    int width, height;
};

// The same artwork at 1x and 2x; both have the same proportions.
const LogoSource logoSources[] = {
    { TavrinResources::logo_png, TavrinResources::logo_pngSize, 714, 198 },
    { TavrinResources::logo2x_png, TavrinResources::logo2x_pngSize, 1428, 396 },
};

const auto logoPlacement = juce::RectanglePlacement::centred | juce::RectanglePlacement::onlyReduceInSize;
} // namespace

PanelLogo::PanelLogo()
    : juce::Component ("Logo")
{
    setTitle ("Tavrin Lumbrook");
    setInterceptsMouseClicks (false, false);
}

void PanelLogo::paint (juce::Graphics& g)
{
    // The area the logo covers in device pixels decides the source: the smallest
    // that is not stretched to fill it.
    const auto& first = logoSources[0];
    const auto drawnWidth =
        juce::RectanglePlacement (logoPlacement)
            .appliedTo (juce::Rectangle<float> ((float) first.width, (float) first.height), getLocalBounds().toFloat())
            .getWidth()
        * g.getInternalContext().getPhysicalPixelScaleFactor();

    int wanted = 0;

    while (wanted + 1 < (int) std::size (logoSources) && (float) logoSources[wanted].width < drawnWidth)
        ++wanted;

    if (wanted != decodedSource)
    {
        const auto& source = logoSources[wanted];
        image = juce::ImageFileFormat::loadFrom (source.data, (size_t) source.size);
        decodedSource = wanted;
    }

    if (image.isValid())
        g.drawImageWithin (image, 0, 0, getWidth(), getHeight(), logoPlacement, false);
}

std::unique_ptr<juce::AccessibilityHandler> PanelLogo::createAccessibilityHandler()
{
    // The framework's handler says that anything can take the focus.
    struct ImageHandler : public juce::AccessibilityHandler
    {
        explicit ImageHandler (juce::Component& c)
            : juce::AccessibilityHandler (c, juce::AccessibilityRole::image)
        {}

        juce::AccessibleState getCurrentState() const override { return {}; }
    };

    return std::make_unique<ImageHandler> (*this);
}
