/*
 * Gives assistive tools a read-only text view of a component, with its text and screen area
 * fetched through the functions in StaticTextHandler::Texts at each request, so nothing has to be
 * updated when the text changes.
 */
#include "panel/StaticTextHandler.h"

namespace
{
class ReadOnlyText : public juce::AccessibilityTextInterface
{
public:
    ReadOnlyText (juce::Component& componentToRead, const StaticTextHandler::Texts& textsToRead)
        : component (componentToRead),
          texts (textsToRead)
    {}

    bool isDisplayingProtectedText() const override { return false; }
    bool isReadOnly() const override { return true; }
    int getTotalNumCharacters() const override { return texts.text().length(); }
    juce::Range<int> getSelection() const override { return {}; }
    void setSelection (juce::Range<int>) override {}
    int getTextInsertionOffset() const override { return 0; }

    juce::String getText (juce::Range<int> range) const override
    {
        // Read afresh on each call. substring() stops at the end of the text, so a range taken
        // from an earlier, longer text gives a shorter or empty string.
        return texts.text().substring (range.getStart(), range.getEnd());
    }

    void setText (const juce::String&) override {}

    juce::RectangleList<int> getTextBounds (juce::Range<int> range) const override
    {
        if (texts.bounds != nullptr)
            return texts.bounds (range);

        return { component.getScreenBounds() };
    }

    int getOffsetAtPoint (juce::Point<int>) const override { return 0; }

private:
    juce::Component& component;
    const StaticTextHandler::Texts& texts;
};
} // namespace

// The base class is built before the texts member, so ReadOnlyText may only keep the reference it
// gets here. Reading through it in its constructor would use functions that do not exist yet.
StaticTextHandler::StaticTextHandler (juce::Component& componentToRead,
                                      juce::AccessibilityRole roleToUse,
                                      Texts textsToRead)
    : juce::AccessibilityHandler (componentToRead,
                                  roleToUse,
                                  {},
                                  { std::make_unique<ReadOnlyText> (componentToRead, texts) }),
      texts (std::move (textsToRead))
{}
