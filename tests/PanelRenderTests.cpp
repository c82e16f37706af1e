/*
 * Draws the panel into images and checks pixels, to catch what the properties of the components
 * cannot show: wrong paint order, cut text, stray drawing or blurred artwork. Most tests take a
 * snapshot at scale 1, where image coordinates equal panel coordinates, and count pixels that
 * differ from the background. The logo at double scale is judged by its mean difference from two
 * reference drawings. Controls that need a port appear in a snapshot only if ports are set and the
 * message loop has run before it is taken.
 */
#include "support/PanelFixture.h"

#include "TavrinResources.h"

namespace
{
const juce::Colour background { 0xff2a2a2a };
// Where the artwork lands inside the Logo component, not the component itself. 714 by 198 reduced
// by 2/3 is 476 by 132, and centring it in the width of 524 leaves 24 on each side, so x is 44 +
// 24 = 68.
const juce::Rectangle<int> logoBounds { 68, 12, 476, 132 };

juce::Image snapshot (juce::Component& c) { return c.createComponentSnapshot (c.getLocalBounds(), true, 1.0f); }

/** Pixels in the area that differ from the background. */
int paintedPixels (const juce::Image& image, juce::Rectangle<int> area)
{
    // The right and bottom edges are exclusive. The area must lie inside the image, as a pixel
    // read outside it is transparent and would count as painted.
    int count = 0;

    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            count += image.getPixelAt (x, y) != background ? 1 : 0;

    return count;
}

// The margins leave room for shading by the button's drawing. The plain colour 7cda8f has green
// 218, red 124 and blue 143, so it passes with 94 and 75.
bool looksGreen (juce::Colour c) { return c.getGreen() > c.getRed() + 60 && c.getGreen() > c.getBlue() + 30; }

bool looksLightGrey (juce::Colour c)
{
    // Grey means that the channels are nearly equal, and the lower limit of 170 keeps the dark
    // background (42) out. The button colour e1e1e1 is 225 in all three.
    return std::abs (c.getRed() - c.getGreen()) < 12 && std::abs (c.getGreen() - c.getBlue()) < 12 && c.getRed() > 170;
}

using PanelRenderTest = PanelFixture;
} // namespace

TEST_F (PanelRenderTest, BackgroundAndEngravedSeparator)
{
    auto image = snapshot (makePanel());

    // Two points near opposite corners show that the background reaches across the 600 by 400
    // panel.
    EXPECT_EQ (image.getPixelAt (2, 2), background);
    EXPECT_EQ (image.getPixelAt (597, 397), background);

    // Two black rows above two light ones give the engraved look. The ends are inclusive, so the
    // line covers x 20 to 551.
    for (int x = 20; x <= 551; ++x)
    {
        SCOPED_TRACE (x);
        EXPECT_EQ (image.getPixelAt (x, 300), juce::Colours::black);
        EXPECT_EQ (image.getPixelAt (x, 301), juce::Colours::black);
        EXPECT_EQ (image.getPixelAt (x, 302), juce::Colour (0xffa7a7a7));
        EXPECT_EQ (image.getPixelAt (x, 303), juce::Colour (0xffa7a7a7));
    }

    // The columns just outside both ends must be untouched, which fixes the exact length of the
    // line.
    for (int y = 300; y <= 303; ++y)
    {
        EXPECT_EQ (image.getPixelAt (19, y), background);
        EXPECT_EQ (image.getPixelAt (552, y), background);
    }
}

TEST_F (PanelRenderTest, LogoIsReducedAndCentredAboveTheDeviceRow)
{
    auto image = snapshot (makePanel());
    const auto logo = juce::ImageCache::getFromMemory (TavrinResources::logo_png, TavrinResources::logo_pngSize);
    // The factor 2/3 and the loop limits below hold for this size alone, so another size ends the
    // test here.
    ASSERT_EQ (logo.getBounds(), juce::Rectangle<int> (0, 0, 714, 198));

    // Above the device row nothing but the logo is drawn, and only inside its place.
    EXPECT_EQ (paintedPixels (image, { 0, 0, 600, 144 }), paintedPixels (image, logoBounds));

    // Where the logo is opaque (with an opaque neighbourhood, to stay clear of
    // scaling at its edges), the panel shows it.
    int checked = 0;

    // Starting at 3 and stopping short of the edge by 3 keeps the neighbourhood read below inside
    // the artwork.
    for (int y = 3; y < 195; y += 6)
    {
        for (int x = 3; x < 711; x += 6)
        {
            bool solid = true;

            // All 49 pixels around the sample must be opaque, because one panel pixel is mixed
            // from several logo pixels.
            for (int dy = -3; dy <= 3; ++dy)
                for (int dx = -3; dx <= 3; ++dx)
                    solid = solid && logo.getPixelAt (x + dx, y + dy).getAlpha() == 255;

            if (! solid)
                continue;

            ++checked;
            // The samples are multiples of 3, so the division is exact: logo pixel (3, 3) is
            // looked up at (70, 14), and the next one to the right is 4 panel pixels further.
            const auto shown = image.getPixelAt (68 + x * 2 / 3, 12 + y * 2 / 3);
            EXPECT_NE (shown, background) << "logo pixel " << x << "," << y;
        }
    }

    // Without a minimum, artwork with hardly any opaque area would pass with nothing compared.
    EXPECT_GT (checked, 50);
}

namespace
{
/** The mean difference of two images of the same size, 0 to 255 a channel. */
double meanDifference (const juce::Image& a, const juce::Image& b)
{
    // Both images must have the same size, since the second is read with the first one's
    // coordinates. Alpha is left out, hence the 3 channels in the divisor.
    double total = 0;

    for (int y = 0; y < a.getHeight(); ++y)
    {
        for (int x = 0; x < a.getWidth(); ++x)
        {
            const auto p = a.getPixelAt (x, y), q = b.getPixelAt (x, y);
            total += std::abs (p.getRed() - q.getRed()) + std::abs (p.getGreen() - q.getGreen())
                     + std::abs (p.getBlue() - q.getBlue());
        }
    }

    return total / (3.0 * a.getWidth() * a.getHeight());
}

/** An artwork drawn into the logo's place on a display at twice the scale. */
juce::Image drawnAtTwiceTheScale (const void* data, int size)
{
    const auto artwork = juce::ImageFileFormat::loadFrom (data, (size_t) size);
    juce::Image drawn (juce::Image::ARGB, logoBounds.getWidth() * 2, logoBounds.getHeight() * 2, true);
    juce::Graphics g (drawn);
    g.fillAll (background);
    // From here on coordinates are in panel units while the image has twice as many pixels, as on
    // a display at scale 2.
    g.addTransform (juce::AffineTransform::scale (2.0f));
    // Reduction is judged in panel units: artwork 714 wide is fitted into 476, which is 952 pixels
    // here, so its pixels are in fact enlarged by a third.
    g.drawImageWithin (artwork,
                       0,
                       0,
                       logoBounds.getWidth(),
                       logoBounds.getHeight(),
                       juce::RectanglePlacement::centred | juce::RectanglePlacement::onlyReduceInSize);
    return drawn;
}
} // namespace

TEST_F (PanelRenderTest, TheLogoAtTwiceTheScaleIsDrawnFromTheLargerArtwork)
{
    makePanel();
    const auto shown = panel->createComponentSnapshot (logoBounds, true, 2.0f);
    const auto fromLarger = drawnAtTwiceTheScale (TavrinResources::logo2x_png, TavrinResources::logo2x_pngSize);
    const auto fromSmaller = drawnAtTwiceTheScale (TavrinResources::logo_png, TavrinResources::logo_pngSize);
    // Needed before the images are compared pixel by pixel.
    ASSERT_EQ (shown.getBounds(), fromLarger.getBounds());

    // The smaller artwork scaled up looks visibly softer.
    ASSERT_GT (meanDifference (fromLarger, fromSmaller), 1.0);
    // The drawing need not match exactly, but a panel using the smaller artwork would be about as
    // far from the reference as the two references are from each other, well above a quarter of
    // that.
    EXPECT_LT (meanDifference (shown, fromLarger), meanDifference (fromLarger, fromSmaller) / 4);
}

TEST_F (PanelRenderTest, HiddenControlsLeaveTheBackgroundShowing)
{
    auto image = snapshot (makePanel());

    // The first area spans both buttons (200 to 248), the second everything from the upper caption
    // to the end of Slider2 at 280.
    for (auto area : { juce::Rectangle<int> (72, 200, 120, 48),     // mode buttons
                       juce::Rectangle<int> (232, 176, 288, 104) }) // captions and sliders
        EXPECT_EQ (paintedPixels (image, area), 0) << area.toString();
}

TEST_F (PanelRenderTest, TheModeButtonThatIsOnShowsGreen)
{
    for (const bool stereo : { true, false })
    {
        SCOPED_TRACE (stereo ? "Stereo Mix" : "Split");
        // Must be written before the panel is built, as the mode is taken from the settings.
        writeSettings (userFile, { { "StereoMode", stereo ? "1" : "0" } });
        ports.setPorts ({ "TAVRIN" });
        makePanel();
        pump();

        auto image = snapshot (*panel);
        // Both points are 8 pixels in from the left edge and 12 down, half the button's height, to
        // hit plain button colour.
        const auto stereoPixel = image.getPixelAt (80, 212);
        const auto splitPixel = image.getPixelAt (80, 236);

        EXPECT_TRUE (looksGreen (stereo ? stereoPixel : splitPixel));
        EXPECT_TRUE (looksLightGrey (stereo ? splitPixel : stereoPixel));
        // Ends this round so that the next one starts with its own settings and panel.
        closeStore();
    }
}

TEST_F (PanelRenderTest, EveryLineOfTheInformationTextIsWholeInsideItsBox)
{
    auto image = snapshot (makePanel());
    const juce::Rectangle<int> info { 24, 312, 520, 80 };
    const juce::Rectangle<int> version { 512, 376, 47, 24 };

    // Rows with ink, left of where the version number overlaps the box, grouped into lines.
    juce::Array<juce::Range<int>> lines;

    for (int y = info.getY(); y < info.getBottom(); ++y)
    {
        // The strip is one row high and 488 wide (512 - 24). A row without ink closes the current
        // line.
        if (paintedPixels (image, { info.getX(), y, version.getX() - info.getX(), 1 }) == 0)
            continue;

        // A range's end is exclusive, so a row that equals it continues the line: ink in rows 316
        // and 317 gives 316 to 318, and ink next in row 320 starts a new range.
        if (! lines.isEmpty() && lines.getReference (lines.size() - 1).getEnd() == y)
            lines.getReference (lines.size() - 1).setEnd (y + 1);
        else
            lines.add ({ y, y + 1 });
    }

    // The text has four paragraphs, so five lines mean that exactly one more is made by wrapping.
    EXPECT_EQ (lines.size(), 5) << "lines of text drawn in the box";

    // A line cut by the box's edge would still have ink in its last rows.
    EXPECT_EQ (paintedPixels (image, { info.getX(), info.getBottom() - 4, version.getX() - info.getX(), 4 }), 0);

    // The text ends clear of the version number.
    EXPECT_EQ (paintedPixels (image, version.getIntersection (info).withRight (version.getX() + 8)), 0);
}
