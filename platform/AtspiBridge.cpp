/*
 * Presents the framework's accessibility handlers as ATK objects, which the ATK bridge library
 * puts on the AT-SPI bus; on platforms other than Linux and BSD the entry points do nothing or
 * answer false. Requests come in through the ATK functions, which look up the handler behind an
 * object and ask it for its present state. Changes go the other way: the framework's hook calls
 * onEvent(), and Bridge turns the event into ATK signals. Bridge also runs GLib's main context
 * from the framework's message loop. Its node map is the shared state, and a node whose handler
 * has gone stays valid but answers as defunct.
 */
#include "platform/AtspiBridge.h"

#if JUCE_LINUX || JUCE_BSD

#    include "platform/SessionBus.h"
#    include <atk-bridge.h>
#    include <atk/atk.h>
#    include <poll.h>

#    include <map>
#    include <set>
#    include <unordered_map>

namespace juce
{
// Set by the patch juce_gui_basics-linux-accessibility-events.
extern void (*linuxAccessibilityEventHook) (const AccessibilityHandler&, int event, bool isInternal);
} // namespace juce

namespace
{
// The framework's InternalAccessibilityEvent, in its order.
enum class InternalEvent
{
    elementCreated,
    elementDestroyed,
    elementMovedOrResized,
    focusChanged,
    windowOpened,
    windowClosed
};

//==============================================================================
struct Node
{
    // Must stay the first member: GObject treats a pointer to the instance as a pointer to its
    // parent type, and the casts between Node and AtkObject depend on that.
    AtkObject parent;
    // Not owned. Null once the element has been destroyed or the bridge has gone, while clients
    // may still hold references to the object; that is why the ATK functions below check it before
    // use.
    juce::AccessibilityHandler* handler;
};

struct NodeClass
{
    // First for the same reason as in Node: GObject copies the parent's class structure into the
    // start of this one.
    AtkObjectClass parentClass;
};

struct Root
{
    AtkObject parent;
};

struct RootClass
{
    AtkObjectClass parentClass;
};

// Takes any pointer to a node. GObject uses the instance's own address for its interfaces too, so
// an AtkAction, AtkValue or AtkText pointer needs no adjustment.
juce::AccessibilityHandler* handlerOf (gpointer object) { return reinterpret_cast<Node*> (object)->handler; }

// Tests the same three action types that actionsOf() lists. A type added there must be added here
// too, or a handler with that action alone would get no AtkAction interface.
bool hasActions (const juce::AccessibilityHandler& h)
{
    using A = juce::AccessibilityActionType;
    const auto& a = h.getActions();
    return a.contains (A::press) || a.contains (A::toggle) || a.contains (A::showMenu);
}

// A valid range is what tells a number from a text. A slider from 0 to 10 passes and gets
// AtkValue; a combo box whose value is only a string has no valid range and is served as text by
// hasText() and textOf().
bool hasNumericValue (const juce::AccessibilityHandler& h)
{
    auto* value = h.getValueInterface();
    return value != nullptr && value->getRange().isValid();
}

// The text interface comes first, then a value without a numeric range, such as the chosen item of
// a combo box. A numeric value is left out here, since AtkValue reports it. The conditions must
// match those in hasText(), which decides whether a node gets AtkText at all.
juce::String textOf (const juce::AccessibilityHandler& h)
{
    if (auto* text = h.getTextInterface())
        return text->getAllText();

    if (auto* value = h.getValueInterface(); value != nullptr && ! value->getRange().isValid())
        return value->getCurrentValueAsString();

    return {};
}

bool hasText (const juce::AccessibilityHandler& h)
{
    return h.getTextInterface() != nullptr
           || (h.getValueInterface() != nullptr && ! h.getValueInterface()->getRange().isValid());
}

AtkRole atkRoleOf (const juce::AccessibilityHandler& h)
{
    using R = juce::AccessibilityRole;

    // Roles without a close ATK counterpart take the nearest one: a table header is reported as a
    // row, since its children are the column headers. Ignored and unspecified elements leave the
    // switch and become plain panels.
    switch (h.getRole())
    {
        case R::button:
            return ATK_ROLE_PUSH_BUTTON;
        case R::toggleButton:
            return ATK_ROLE_TOGGLE_BUTTON;
        case R::radioButton:
            return ATK_ROLE_RADIO_BUTTON;
        case R::comboBox:
            return ATK_ROLE_COMBO_BOX;
        case R::image:
            return ATK_ROLE_IMAGE;
        case R::slider:
            return ATK_ROLE_SLIDER;
        case R::label:
            return ATK_ROLE_LABEL;
        case R::staticText:
            // A line that is read out as it changes is the window's status bar.
            return h.getComponent().getProperties().contains ("accessibleLiveRegion") ? ATK_ROLE_STATUSBAR
                                                                                      : ATK_ROLE_STATIC;
        case R::editableText:
            return ATK_ROLE_ENTRY;
        case R::menuItem:
            return ATK_ROLE_MENU_ITEM;
        case R::menuBar:
            return ATK_ROLE_MENU_BAR;
        case R::popupMenu:
            return ATK_ROLE_MENU;
        case R::table:
            return ATK_ROLE_TABLE;
        case R::tableHeader:
            return ATK_ROLE_TABLE_ROW;
        case R::column:
            return ATK_ROLE_TABLE_COLUMN_HEADER;
        case R::row:
            return ATK_ROLE_TABLE_ROW;
        case R::cell:
            return ATK_ROLE_TABLE_CELL;
        case R::hyperlink:
            return ATK_ROLE_LINK;
        case R::list:
            return ATK_ROLE_LIST;
        case R::listItem:
            return ATK_ROLE_LIST_ITEM;
        case R::tree:
            return ATK_ROLE_TREE;
        case R::treeItem:
            return ATK_ROLE_TREE_ITEM;
        case R::progressBar:
            return ATK_ROLE_PROGRESS_BAR;
        case R::group:
            return ATK_ROLE_PANEL;
        case R::dialogWindow:
            return ATK_ROLE_DIALOG;
        case R::window:
            return ATK_ROLE_FRAME;
        case R::scrollBar:
            return ATK_ROLE_SCROLL_BAR;
        case R::tooltip:
            return ATK_ROLE_TOOL_TIP;
        case R::splashScreen:
            return ATK_ROLE_WINDOW;
        case R::ignored:
        case R::unspecified:
            break;
    }

    return ATK_ROLE_PANEL;
}

//==============================================================================
class Bridge;
// The callbacks from C libraries and queued lambdas carry no Bridge pointer, so they reach it
// through this one. It does not own the object; running does. Null means that no bridge is active,
// and users of it must check.
Bridge* bridge = nullptr;

AtkObject* nodeFor (juce::AccessibilityHandler* handler);

//==============================================================================
// AtkObject

const gchar* nodeGetName (AtkObject* object)
{
    auto* h = handlerOf (object);

    if (h == nullptr)
        return nullptr;

    auto title = h->getTitle();

    // A window without an accessible title still needs something to be announced by, so its
    // component name is used.
    if (title.isEmpty() && h->getRole() == juce::AccessibilityRole::window)
        title = h->getComponent().getName();

    auto* name = g_strdup (title.toRawUTF8());
    // ATK keeps no copy of what is returned: the object holds the last one.
    g_object_set_data_full (G_OBJECT (object), "tavrin-name", name, g_free);
    // The pointer stays good until the next request for this object's name, when the stored copy
    // is replaced and freed, or until the object itself is finalised.
    return name;
}

const gchar* nodeGetDescription (AtkObject* object)
{
    auto* h = handlerOf (object);

    if (h == nullptr)
        return nullptr;

    // The help text, which the panel's handlers take from the tooltip, goes before the handler's
    // own description. ATK has a single description, so only one of the two can be given.
    auto text = h->getHelp();

    if (text.isEmpty())
        text = h->getDescription();

    auto* description = g_strdup (text.toRawUTF8());
    g_object_set_data_full (G_OBJECT (object), "tavrin-description", description, g_free);
    return description;
}

gint nodeGetNChildren (AtkObject* object)
{
    auto* h = handlerOf (object);
    return h != nullptr ? (gint) h->getChildren().size() : 0;
}

AtkObject* nodeRefChild (AtkObject* object, gint index)
{
    auto* h = handlerOf (object);

    if (h == nullptr)
        return nullptr;

    // The list is built anew on each call, so an index from an earlier count may be out of range
    // by now. The check below answers that with null.
    const auto children = h->getChildren();

    if (index < 0 || (size_t) index >= children.size())
        return nullptr;

    auto* child = nodeFor (children[(size_t) index]);

    if (child != nullptr)
    {
        // Stores the parent in the child as well as leaving it to be computed by nodeGetParent().
        atk_object_set_parent (child, object);
        // ref_child hands its caller a reference to release later. nodeFor() only lends the one
        // held by the node map, so without this extra reference the caller's release would destroy
        // a node still in use.
        g_object_ref (child);
    }

    return child;
}

gint nodeGetIndexInParent (AtkObject* object)
{
    auto* h = handlerOf (object);

    if (h == nullptr)
        return -1;

    if (auto* parent = h->getParent())
    {
        // The same list that nodeRefChild() indexes, so the two agree: the child fetched at index
        // 2 reports 2 as its place. A handler that its parent does not list gives -1.
        const auto siblings = parent->getChildren();
        const auto it = std::find (siblings.begin(), siblings.end(), h);
        return it != siblings.end() ? (gint) std::distance (siblings.begin(), it) : -1;
    }

    // A window: its place among the application's.
    int index = 0;
    auto& desktop = juce::Desktop::getInstance();

    for (int i = 0; i < desktop.getNumComponents(); ++i)
    {
        if (auto* window = desktop.getComponent (i); window != nullptr && window->getAccessibilityHandler() != nullptr)
        {
            if (window->getAccessibilityHandler() == h)
                return index;

            ++index;
        }
    }

    return -1;
}

AtkObject* rootObject();

AtkObject* nodeGetParent (AtkObject* object)
{
    auto* h = handlerOf (object);

    if (h == nullptr)
        return nullptr;

    // Handlers without a parent are windows, and those hang below the application object. Asking
    // for a parent may create its node, so a client can walk upwards from a focused control that
    // it met first.
    if (auto* parent = h->getParent())
        return nodeFor (parent);

    return rootObject();
}

AtkRole nodeGetRole (AtkObject* object)
{
    auto* h = handlerOf (object);
    return h != nullptr ? atkRoleOf (*h) : ATK_ROLE_INVALID;
}

AtkStateSet* nodeRefStateSet (AtkObject* object)
{
    auto* set = atk_state_set_new();
    auto* h = handlerOf (object);

    if (h == nullptr)
    {
        // The one state reported for an element that has gone. It returns here because everything
        // below reads the handler.
        atk_state_set_add_state (set, ATK_STATE_DEFUNCT);
        return set;
    }

    const auto state = h->getCurrentState();
    auto& c = h->getComponent();

    // ATK splits what the framework calls enabled into two states, and both are set together.
    if (c.isEnabled())
    {
        atk_state_set_add_state (set, ATK_STATE_ENABLED);
        atk_state_set_add_state (set, ATK_STATE_SENSITIVE);
    }

    // Visible is the component's own flag, while showing also needs its parents to be visible. A
    // visible control inside a hidden container therefore has the first state and not the second.
    if (c.isVisible())
        atk_state_set_add_state (set, ATK_STATE_VISIBLE);

    if (c.isShowing())
        atk_state_set_add_state (set, ATK_STATE_SHOWING);

    if (state.isFocusable())
        atk_state_set_add_state (set, ATK_STATE_FOCUSABLE);

    // The argument false asks about this element alone. With true, each container around the
    // focused control would claim the focus as well.
    if (h->hasFocus (false))
        atk_state_set_add_state (set, ATK_STATE_FOCUSED);

    // ModeButton's handler reports checked without checkable, for the sake of another platform's
    // interface. The role test restores the checkable state here, so that a radio button's checked
    // state comes with it.
    if (state.isCheckable() || h->getRole() == juce::AccessibilityRole::radioButton)
        atk_state_set_add_state (set, ATK_STATE_CHECKABLE);

    if (state.isChecked())
        atk_state_set_add_state (set, ATK_STATE_CHECKED);

    if (state.isSelectable())
        atk_state_set_add_state (set, ATK_STATE_SELECTABLE);

    if (state.isSelected())
        atk_state_set_add_state (set, ATK_STATE_SELECTED);

    if (state.isExpandable())
        atk_state_set_add_state (set, ATK_STATE_EXPANDABLE);

    if (state.isExpanded())
        atk_state_set_add_state (set, ATK_STATE_EXPANDED);

    if (h->getRole() == juce::AccessibilityRole::slider)
        atk_state_set_add_state (set, ATK_STATE_HORIZONTAL);

    // A window is active while its native peer has the keyboard focus, whichever control inside it
    // holds the focus.
    if (h->getRole() == juce::AccessibilityRole::window)
    {
        if (auto* peer = c.getPeer(); peer != nullptr && peer->isFocused())
            atk_state_set_add_state (set, ATK_STATE_ACTIVE);
    }

    // Only a real text interface can be editable. A combo box also has text, but through its value
    // interface, and stays without this state.
    if (hasText (*h) && h->getTextInterface() != nullptr && ! h->getTextInterface()->isReadOnly())
        atk_state_set_add_state (set, ATK_STATE_EDITABLE);

    return set;
}

AtkAttributeSet* nodeGetAttributes (AtkObject* object)
{
    AtkAttributeSet* attributes = nullptr;
    auto* h = handlerOf (object);

    if (h == nullptr)
        return nullptr;

    // The caller frees the list with its names and values, so each string is a copy of its own.
    // The live region's text is a temporary and could not be handed out directly.
    const auto add = [&attributes] (const char* name, const char* value) {
        auto* a = g_new (AtkAttribute, 1);
        a->name = g_strdup (name);
        a->value = g_strdup (value);
        attributes = g_slist_append (attributes, a);
    };

    // The property set on the component doubles as the value: "polite", for example, is passed on
    // as both live and container-live. Atomic asks for the whole text to be read after a change,
    // which fits textChanged(), where the text is replaced as a whole.
    if (const auto live = h->getComponent().getProperties()["accessibleLiveRegion"].toString(); live.isNotEmpty())
    {
        add ("live", live.toRawUTF8());
        add ("container-live", live.toRawUTF8());
        add ("atomic", "true");
        add ("container-atomic", "true");
    }

    add ("toolkit", "JUCE");
    return attributes;
}

AtkRelationSet* nodeRefRelationSet (AtkObject* object);

// Runs once for the base type. The types made by nodeTypeFor() inherit these functions, because
// GObject copies the parent's class structure into each derived class.
void nodeClassInit (gpointer klass, gpointer)
{
    auto* atkClass = ATK_OBJECT_CLASS (klass);
    atkClass->get_name = nodeGetName;
    atkClass->get_description = nodeGetDescription;
    atkClass->get_n_children = nodeGetNChildren;
    atkClass->ref_child = nodeRefChild;
    atkClass->get_index_in_parent = nodeGetIndexInParent;
    atkClass->get_parent = nodeGetParent;
    atkClass->get_role = nodeGetRole;
    atkClass->ref_state_set = nodeRefStateSet;
    atkClass->get_attributes = nodeGetAttributes;
    atkClass->ref_relation_set = nodeRefRelationSet;
}

//==============================================================================
// AtkComponent

void nodeGetExtents (AtkComponent* component, gint* x, gint* y, gint* width, gint* height, AtkCoordType coords)
{
    *x = *y = *width = *height = 0;
    auto* h = handlerOf (component);

    if (h == nullptr)
        return;

    auto& c = h->getComponent();
    // Physical pixels, as the X server has them.
    auto area = (c.getScreenBounds().toFloat() * (float) c.getDesktopScaleFactor()).getSmallestIntegerContainer();

    // Window coordinates are screen coordinates less the window's origin, both in physical pixels.
    // At scale 1.5, a control at (10, 20) sized 101 by 30 covers x from 15 to 166.5, widened to
    // 167, so it is reported at (15, 30) as 152 by 45. With the window at (8, 8), which scales to
    // (12, 12), the position becomes (3, 18).
    if (auto* peer = c.getPeer(); peer != nullptr && coords == ATK_XY_WINDOW)
    {
        const auto windowArea =
            (peer->getComponent().getScreenBounds().toFloat() * (float) c.getDesktopScaleFactor()).toNearestInt();
        area.translate (-windowArea.getX(), -windowArea.getY());
    }

    *x = area.getX();
    *y = area.getY();
    *width = area.getWidth();
    *height = area.getHeight();
}

// Refuses elements that say they cannot take the focus, such as captions and the logo. TRUE means
// that the focus was asked for; the change itself is reported later by the focus event.
gboolean nodeGrabFocus (AtkComponent* component)
{
    auto* h = handlerOf (component);

    if (h == nullptr || ! h->getCurrentState().isFocusable())
        return FALSE;

    h->grabFocus();
    return TRUE;
}

void componentInit (gpointer iface, gpointer)
{
    auto* i = static_cast<AtkComponentIface*> (iface);
    i->get_extents = nodeGetExtents;
    i->grab_focus = nodeGrabFocus;
}

//==============================================================================
// AtkAction

std::vector<std::pair<juce::AccessibilityActionType, const char*>> actionsOf (const juce::AccessibilityHandler& h)
{
    using A = juce::AccessibilityActionType;
    // Clients name an action by its index in this list, so count, name and execution all have to
    // build it the same way. A handler with press and showMenu but no toggle has press at index 0
    // and showMenu at index 1; the gap left by the missing type is closed.
    std::vector<std::pair<A, const char*>> list;

    for (const auto& [type, name] :
         { std::pair { A::press,
                       h.getRole() == juce::AccessibilityRole::comboBox
                           ? "press"
                           : (h.getRole() == juce::AccessibilityRole::radioButton ? "click" : "click") },
           std::pair { A::toggle, "toggle" },
           std::pair { A::showMenu, "showMenu" } })
        if (h.getActions().contains (type))
            list.emplace_back (type, name);

    return list;
}

gint actionCount (AtkAction* action)
{
    auto* h = handlerOf (action);
    return h != nullptr ? (gint) actionsOf (*h).size() : 0;
}

gboolean actionDo (AtkAction* action, gint index)
{
    auto* h = handlerOf (action);

    if (h == nullptr)
        return FALSE;

    const auto list = actionsOf (*h);

    if (index < 0 || (size_t) index >= list.size())
        return FALSE;

    // Run from the message loop, after the bus's call has been answered: a
    // press may open a menu, whose loop must not run inside the call.
    const auto type = list[(size_t) index].first;
    // The component may be deleted before the queued call runs, so it is held by a safe pointer
    // and its handler is looked up again then. The action type is captured rather than the index,
    // which might mean something else by that time.
    juce::Component::SafePointer<juce::Component> component (&h->getComponent());
    juce::MessageManager::callAsync ([component, type] {
        if (component != nullptr)
            if (auto* handler = component->getAccessibilityHandler())
                handler->getActions().invoke (type);
    });
    // Says that the action has been queued, not that it has been carried out.
    return TRUE;
}

const gchar* actionName (AtkAction* action, gint index)
{
    auto* h = handlerOf (action);

    if (h == nullptr)
        return nullptr;

    const auto list = actionsOf (*h);
    return index >= 0 && (size_t) index < list.size() ? list[(size_t) index].second : nullptr;
}

void actionInit (gpointer iface, gpointer)
{
    auto* i = static_cast<AtkActionIface*> (iface);
    i->get_n_actions = actionCount;
    i->do_action = actionDo;
    i->get_name = actionName;
}

//==============================================================================
// AtkValue

void valueGetCurrent (AtkValue* object, GValue* value)
{
    // The functions in this group use the value interface without a null check. They are installed
    // only on types whose mask has the value bit, and that bit needs a value interface with a
    // valid range when the node is made.
    auto* h = handlerOf (object);
    // The caller passes an uninitialised GValue, which must be given a type before it can be set.
    // A defunct node still initialises it and reports 0, so the caller never reads an untyped
    // value.
    g_value_init (value, G_TYPE_DOUBLE);
    g_value_set_double (value, h != nullptr ? h->getValueInterface()->getCurrentValue() : 0.0);
}

void valueGetMinimum (AtkValue* object, GValue* value)
{
    auto* h = handlerOf (object);
    g_value_init (value, G_TYPE_DOUBLE);
    g_value_set_double (value, h != nullptr ? h->getValueInterface()->getRange().getMinimumValue() : 0.0);
}

void valueGetMaximum (AtkValue* object, GValue* value)
{
    auto* h = handlerOf (object);
    g_value_init (value, G_TYPE_DOUBLE);
    g_value_set_double (value, h != nullptr ? h->getValueInterface()->getRange().getMaximumValue() : 0.0);
}

void valueGetIncrement (AtkValue* object, GValue* value)
{
    auto* h = handlerOf (object);
    g_value_init (value, G_TYPE_DOUBLE);
    g_value_set_double (value, h != nullptr ? h->getValueInterface()->getRange().getInterval() : 0.0);
}

gboolean valueSetCurrent (AtkValue* object, const GValue* value)
{
    auto* h = handlerOf (object);

    if (h == nullptr || h->getValueInterface()->isReadOnly())
        return FALSE;

    // GValue getters work only for the type actually held, so each accepted type has its own
    // branch. Other types are refused before the handler is touched.
    double v = 0.0;

    if (G_VALUE_HOLDS_DOUBLE (value))
        v = g_value_get_double (value);
    else if (G_VALUE_HOLDS_INT (value))
        v = g_value_get_int (value);
    else if (G_VALUE_HOLDS_FLOAT (value))
        v = (double) g_value_get_float (value);
    else
        return FALSE;

    h->getValueInterface()->setValue (v);
    return TRUE;
}

void valueGetValueAndText (AtkValue* object, gdouble* value, gchar** text)
{
    auto* h = handlerOf (object);
    *value = h != nullptr ? h->getValueInterface()->getCurrentValue() : 0.0;

    // The caller may pass null when it wants only the number. The string given otherwise is a copy
    // that the caller frees.
    if (text != nullptr)
        *text = g_strdup (h != nullptr ? h->getValueInterface()->getCurrentValueAsString().toRawUTF8() : "");
}

AtkRange* valueGetRange (AtkValue* object)
{
    auto* h = handlerOf (object);

    if (h == nullptr)
        return nullptr;

    const auto range = h->getValueInterface()->getRange();
    // A new range that the caller frees. Null stands for a node whose handler has gone.
    return atk_range_new (range.getMinimumValue(), range.getMaximumValue(), nullptr);
}

gdouble valueGetIncrementNew (AtkValue* object)
{
    auto* h = handlerOf (object);
    return h != nullptr ? h->getValueInterface()->getRange().getInterval() : 0.0;
}

void valueSet (AtkValue* object, gdouble value)
{
    // This interface function returns nothing, so a defunct node or a read-only value is passed
    // over silently, where valueSetCurrent() can answer FALSE.
    if (auto* h = handlerOf (object); h != nullptr && ! h->getValueInterface()->isReadOnly())
        h->getValueInterface()->setValue (value);
}

void valueInit (gpointer iface, gpointer)
{
    // Fills both the older GValue functions and the newer ones that use plain doubles, so clients
    // of either form get the same values.
    auto* i = static_cast<AtkValueIface*> (iface);
    i->get_current_value = valueGetCurrent;
    i->get_maximum_value = valueGetMaximum;
    i->get_minimum_value = valueGetMinimum;
    i->get_minimum_increment = valueGetIncrement;
    i->set_current_value = valueSetCurrent;
    i->get_value_and_text = valueGetValueAndText;
    i->get_range = valueGetRange;
    i->get_increment = valueGetIncrementNew;
    i->set_value = valueSet;
}

//==============================================================================
// AtkText

gchar* textGet (AtkText* object, gint start, gint end)
{
    auto* h = handlerOf (object);
    const auto text = h != nullptr ? textOf (*h) : juce::String();

    // A negative end means the end of the text, and one beyond it is limited. For "Ready." with
    // six characters, 0 to -1 gives the whole text and 2 to 9 gives "ady.". Offsets count
    // characters, not UTF-8 bytes, as textCount() does.
    if (end < 0 || end > text.length())
        end = text.length();

    return g_strdup (text.substring (juce::jmax (0, start), end).toRawUTF8());
}

gint textCount (AtkText* object)
{
    auto* h = handlerOf (object);
    return h != nullptr ? textOf (*h).length() : 0;
}

gint textCaret (AtkText* object)
{
    auto* h = handlerOf (object);

    // Only an editable text has a caret to report. For text that is just read, and for a combo
    // box's value, the answer is -1.
    if (h != nullptr && h->getTextInterface() != nullptr && ! h->getTextInterface()->isReadOnly())
        return h->getTextInterface()->getTextInsertionOffset();

    return -1;
}

gunichar textCharacterAt (AtkText* object, gint offset)
{
    auto* h = handlerOf (object);
    const auto text = h != nullptr ? textOf (*h) : juce::String();
    return offset >= 0 && offset < text.length() ? (gunichar) text[offset] : 0;
}

void textInit (gpointer iface, gpointer)
{
    auto* i = static_cast<AtkTextIface*> (iface);
    i->get_text = textGet;
    i->get_character_count = textCount;
    i->get_caret_offset = textCaret;
    i->get_character_at_offset = textCharacterAt;
}

//==============================================================================
GType nodeBaseType()
{
    // GObject type names must be unique in the process and these types are never unregistered, so
    // the type is registered at the first call and kept even when the bridge is stopped and
    // started again.
    static GType type = 0;

    if (type == 0)
    {
        GTypeInfo info {};
        info.class_size = sizeof (NodeClass);
        info.class_init = nodeClassInit;
        info.instance_size = sizeof (Node);
        type = g_type_register_static (ATK_TYPE_OBJECT, "TavrinAccessible", &info, GTypeFlags (0));
    }

    return type;
}

/** One type for each set of interfaces a handler has, as the interfaces of a
    GObject type are fixed: a button has no value, a slider no action.
*/
GType nodeTypeFor (const juce::AccessibilityHandler& h)
{
    static std::map<int, GType> types;
    // Each bit stands for one optional interface. A mode button with only a press action gives 1,
    // a read-only caption gives 4, and the port list, with actions and a text value, gives 1 + 4 =
    // 5 and the type TavrinAccessible5. The mask is worked out when the node is made, and the node
    // keeps that type for life.
    const auto mask = (hasActions (h) ? 1 : 0) | (hasNumericValue (h) ? 2 : 0) | (hasText (h) ? 4 : 0);

    if (auto it = types.find (mask); it != types.end())
        return it->second;

    // No class_init here: the functions come from the base type. The sizes must still be given,
    // and may not be smaller than the parent's.
    GTypeInfo info {};
    info.class_size = sizeof (NodeClass);
    info.instance_size = sizeof (Node);
    const auto name = "TavrinAccessible" + juce::String (mask);
    const auto type = g_type_register_static (nodeBaseType(), name.toRawUTF8(), &info, GTypeFlags (0));

    // Each node has a position and can be asked to take the focus, so this interface does not
    // depend on the mask. The interfaces are added straight after registration, before the first
    // instance of the type exists.
    const GInterfaceInfo component { componentInit, nullptr, nullptr };
    g_type_add_interface_static (type, ATK_TYPE_COMPONENT, &component);

    if ((mask & 1) != 0)
    {
        const GInterfaceInfo action { actionInit, nullptr, nullptr };
        g_type_add_interface_static (type, ATK_TYPE_ACTION, &action);
    }

    if ((mask & 2) != 0)
    {
        const GInterfaceInfo value { valueInit, nullptr, nullptr };
        g_type_add_interface_static (type, ATK_TYPE_VALUE, &value);
    }

    if ((mask & 4) != 0)
    {
        const GInterfaceInfo text { textInit, nullptr, nullptr };
        g_type_add_interface_static (type, ATK_TYPE_TEXT, &text);
    }

    types[mask] = type;
    return type;
}

//==============================================================================
// The application: the root the bridge puts on the bus.

const gchar* rootGetName (AtkObject*)
{
    // Static because the caller gets a bare pointer into the string's buffer. It stays good until
    // the next call assigns the name again.
    static juce::String name;
    name = juce::JUCEApplicationBase::getInstance() != nullptr
               ? juce::JUCEApplicationBase::getInstance()->getApplicationName()
               : juce::String ("JUCE application");
    return name.toRawUTF8();
}

// The application's children are the visible desktop windows that have an accessibility handler,
// in the desktop's order. The list is made anew for each request, so it follows windows as they
// open and close.
std::vector<juce::AccessibilityHandler*> windows()
{
    std::vector<juce::AccessibilityHandler*> list;
    auto& desktop = juce::Desktop::getInstance();

    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* window = desktop.getComponent (i); window != nullptr && window->isVisible())
            if (auto* h = window->getAccessibilityHandler())
                list.push_back (h);

    return list;
}

gint rootGetNChildren (AtkObject*) { return (gint) windows().size(); }

AtkObject* rootRefChild (AtkObject* object, gint index)
{
    const auto list = windows();

    if (index < 0 || (size_t) index >= list.size())
        return nullptr;

    auto* child = nodeFor (list[(size_t) index]);

    if (child != nullptr)
    {
        atk_object_set_parent (child, object);
        // As in nodeRefChild(), the caller receives a reference of its own, apart from the one the
        // node map holds.
        g_object_ref (child);
    }

    return child;
}

void rootClassInit (gpointer klass, gpointer)
{
    auto* atkClass = ATK_OBJECT_CLASS (klass);
    atkClass->get_name = rootGetName;
    atkClass->get_n_children = rootGetNChildren;
    atkClass->ref_child = rootRefChild;
}

void rootInstanceInit (GTypeInstance* instance, gpointer)
{
    // The application object has no handler to ask, so its role is stored in the object and ATK's
    // default role function returns it.
    ATK_OBJECT (instance)->role = ATK_ROLE_APPLICATION;
    ATK_OBJECT (instance)->accessible_parent = nullptr;
}

GType rootType()
{
    static GType type = 0;

    if (type == 0)
    {
        GTypeInfo info {};
        info.class_size = sizeof (RootClass);
        info.class_init = rootClassInit;
        info.instance_size = sizeof (Root);
        info.instance_init = rootInstanceInit;
        type = g_type_register_static (ATK_TYPE_OBJECT, "TavrinAccessibleApplication", &info, GTypeFlags (0));
    }

    return type;
}

//==============================================================================
// AtkUtil: what ATK asks of a toolkit. Its event listeners are GLib emission
// hooks on the named signal, as GTK's are.

AtkObject* utilGetRoot() { return rootObject(); }
const gchar* utilGetToolkitName() { return "JUCE"; }
const gchar* utilGetToolkitVersion()
{
    return JUCE_STRINGIFY (JUCE_MAJOR_VERSION) "." JUCE_STRINGIFY (JUCE_MINOR_VERSION) "." JUCE_STRINGIFY (
        JUCE_BUILDNUMBER);
}

// Keeps what is needed to undo each registration, because GLib wants both the signal and the hook
// to remove one. Ids start at 1, since 0 is what a failed registration returns.
std::map<guint, std::pair<guint, gulong>> listeners; // id -> signal, hook
guint nextListener = 1;

guint utilAddGlobalEventListener (GSignalEmissionHook listener, const gchar* eventType)
{
    // "Gtk:AtkObject:state-change": the toolkit, the type, the signal.
    auto parts = juce::StringArray::fromTokens (eventType, ":", "");

    // The example gives three parts, of which the first is not used: the type is AtkObject and the
    // signal state-change. A name with two parts, such as "window:create", is not supported and
    // returns 0, as do an unknown type and an unknown signal.
    if (parts.size() < 3)
        return 0;

    const auto type = g_type_from_name (parts[1].toRawUTF8());

    if (type == 0)
        return 0;

    // An interface's signals belong to it; the class must be there for its signals.
    gpointer klass = G_TYPE_IS_INTERFACE (type) ? g_type_default_interface_ref (type) : g_type_class_ref (type);
    const auto signal = g_signal_lookup (parts[2].toRawUTF8(), type);
    juce::ignoreUnused (klass);

    if (signal == 0)
        return 0;

    // A detail of 0 makes the hook run for each detail of the signal, so a listener for
    // state-change hears of focus as well as of checked.
    const auto hook = g_signal_add_emission_hook (signal, 0, listener, nullptr, nullptr);
    listeners[nextListener] = { signal, hook };
    return nextListener++;
}

void utilRemoveGlobalEventListener (guint id)
{
    if (auto it = listeners.find (id); it != listeners.end())
    {
        g_signal_remove_emission_hook (it->second.first, it->second.second);
        listeners.erase (it);
    }
}

//==============================================================================
class Bridge : private juce::Timer, private juce::ComponentListener
{
public:
    Bridge()
    {
        // ATK looks up its toolkit functions in this class structure, so they are written into it
        // directly. This must come before start(), where the adaptor begins to use them.
        auto* util = ATK_UTIL_CLASS (g_type_class_ref (ATK_TYPE_UTIL));
        util->get_root = utilGetRoot;
        util->get_toolkit_name = utilGetToolkitName;
        util->get_toolkit_version = utilGetToolkitVersion;
        util->add_global_event_listener = utilAddGlobalEventListener;
        util->remove_global_event_listener = utilRemoveGlobalEventListener;

        root = ATK_OBJECT (g_object_new (rootType(), nullptr));
        atk_object_initialize (root, nullptr);
    }

    ~Bridge() override
    {
        stopTimer();

        // The descriptors belong to GLib; only the message loop's interest in them ends here.
        for (const auto fd : watched)
            juce::LinuxEventLoop::unregisterFdCallback (fd);

        for (auto* c : heard)
            c->removeComponentListener (this);

        // Clients may still hold references to these objects, so the handler is cleared before the
        // map's own reference is dropped. An object that lives on then answers as defunct instead
        // of reaching into a handler that may be deleted later.
        for (auto& [handler, object] : nodes)
        {
            reinterpret_cast<Node*> (object)->handler = nullptr;
            g_object_unref (object);
        }

        nodes.clear();
    }

    bool start()
    {
        if (atk_bridge_adaptor_init (nullptr, nullptr) != 0)
            return false;

        // Recorded so that shutDown() cleans up only an adaptor that was really set up; stop()
        // also runs after a failed start.
        started = true;
        pump();
        return true;
    }

    void shutDown()
    {
        if (started)
            atk_bridge_adaptor_cleanup();

        started = false;
        // One more turn of GLib's loop, so that what the cleanup left ready is still handled while
        // the root and the nodes exist.
        pump();
    }

    AtkObject* root = nullptr;
    // Holds one reference to each node. There is at most one node per handler, so a client sees
    // the same object however it reaches the element.
    std::unordered_map<juce::AccessibilityHandler*, AtkObject*> nodes;
    // The node last reported as focused, without a reference of its own. It has to be cleared when
    // that node is dropped, which the elementDestroyed case does.
    AtkObject* focusedNode = nullptr;

    AtkObject* nodeFor (juce::AccessibilityHandler* handler)
    {
        if (handler == nullptr)
            return nullptr;

        // Nodes are made on demand, when a client or an event first needs one. The pointer
        // returned is lent: a caller that passes it on as owned must add a reference.
        if (auto it = nodes.find (handler); it != nodes.end())
            return it->second;

        auto* object = ATK_OBJECT (g_object_new (nodeTypeFor (*handler), nullptr));
        // A new GObject instance is filled with zeros, so until this line the node counts as
        // defunct. It is set before initialisation, so that a question asked from there on finds
        // the handler.
        reinterpret_cast<Node*> (object)->handler = handler;
        atk_object_initialize (object, nullptr);
        nodes[handler] = object;

        // The framework tells no backend of a component shown or hidden, so a
        // container's children are heard of themselves, hidden ones included.
        if (handler->getComponent().isFocusContainer())
            for (auto* child : handler->getComponent().getChildren())
                if (heard.insert (child).second)
                    child->addComponentListener (this);

        return object;
    }

    // The number means an InternalEvent or a juce::AccessibilityEvent depending on isInternal, so
    // it may be cast only after that has been tested. Most events merely look the node up: an
    // element that no client has asked about has no node, and its value changes go unreported.
    void handleEvent (const juce::AccessibilityHandler& handler, int event, bool isInternal)
    {
        auto* h = const_cast<juce::AccessibilityHandler*> (&handler);
        auto it = nodes.find (h);

        // A text that has just come into view (the status line) is said too.
        if (it == nodes.end() && ! isInternal
            && (juce::AccessibilityEvent) event == juce::AccessibilityEvent::textChanged
            && h->getComponent().isShowing())
        {
            nodeFor (h);
            it = nodes.find (h);
        }

        auto* object = it != nodes.end() ? it->second : nullptr;

        if (isInternal)
        {
            switch ((InternalEvent) event)
            {
                case InternalEvent::elementDestroyed:
                    if (object != nullptr)
                    {
                        if (focusedNode == object)
                            focusedNode = nullptr;

                        // The order matters. With the handler cleared first, a listener that
                        // reacts to the defunct signal by asking for states cannot reach the dying
                        // handler. The map's reference is given up last, since the signal still
                        // needs the object.
                        reinterpret_cast<Node*> (object)->handler = nullptr;
                        atk_object_notify_state_change (object, ATK_STATE_DEFUNCT, TRUE);
                        nodes.erase (it);
                        g_object_unref (object);
                    }
                    break;

                case InternalEvent::focusChanged:
                    focusChanged (*h);
                    break;

                case InternalEvent::windowOpened:
                case InternalEvent::windowClosed:
                    // Windows are children of the application, so the root sends the signal.
                    // nodeFor() creates the window's node if needed, as the signal carries the
                    // child itself.
                    g_signal_emit_by_name (root,
                                           (InternalEvent) event == InternalEvent::windowOpened
                                               ? "children-changed::add"
                                               : "children-changed::remove",
                                           -1,
                                           (gpointer) nodeFor (h));
                    break;

                case InternalEvent::elementCreated:
                case InternalEvent::elementMovedOrResized:
                    break;
            }
        }
        else if (object != nullptr)
        {
            switch ((juce::AccessibilityEvent) event)
            {
                case juce::AccessibilityEvent::valueChanged:
                    if (hasNumericValue (*h))
                    {
                        // The same change is told in two forms: as a property notification, and as
                        // a signal that carries the number with its spoken text, for instance 3
                        // with "3 dB".
                        g_object_notify (G_OBJECT (object), "accessible-value");
                        auto* value = h->getValueInterface();
                        g_signal_emit_by_name (object,
                                               "value-changed",
                                               value->getCurrentValue(),
                                               value->getCurrentValueAsString().toRawUTF8());
                    }

                    // A button's change of selection also arrives as a value change. The role test
                    // is needed because ModeButton's handler does not report itself as checkable;
                    // without it, switching the mode would send no checked signal.
                    if (const auto state = h->getCurrentState();
                        state.isCheckable() || h->getRole() == juce::AccessibilityRole::radioButton)
                        atk_object_notify_state_change (object, ATK_STATE_CHECKED, state.isChecked());
                    break;

                case juce::AccessibilityEvent::titleChanged:
                    g_object_notify (G_OBJECT (object), "accessible-name");
                    break;

                case juce::AccessibilityEvent::textChanged:
                    textChanged (object, *h);
                    break;

                case juce::AccessibilityEvent::structureChanged:
                    g_signal_emit_by_name (object, "children-changed::add", -1, nullptr);
                    break;

                case juce::AccessibilityEvent::rowSelectionChanged:
                    g_signal_emit_by_name (object, "selection-changed");
                    break;

                case juce::AccessibilityEvent::textSelectionChanged:
                    break;
            }
        }

        pumpSoon();
    }

    // Told for the handler that takes the focus, and for one that gives it away.
    void focusChanged (juce::AccessibilityHandler& h)
    {
        // A loss is reported only for the node last announced as focused. If another element has
        // already taken over, that node was told when the focus moved on, and this late notice is
        // ignored.
        if (! h.hasFocus (false))
        {
            if (focusedNode != nullptr && handlerOf (focusedNode) == &h)
            {
                atk_object_notify_state_change (focusedNode, ATK_STATE_FOCUSED, FALSE);
                focusedNode = nullptr;
            }

            return;
        }

        // Unlike most events, this one creates the node if there is none, since a control may take
        // the focus before a client has looked at it. A repeated notice for the same node sends
        // nothing.
        auto* object = nodeFor (&h);

        if (object == focusedNode)
            return;

        // The old node loses the state before the new one gains it, so listeners never see two
        // focused elements at once.
        if (focusedNode != nullptr)
            atk_object_notify_state_change (focusedNode, ATK_STATE_FOCUSED, FALSE);

        focusedNode = object;
        atk_object_notify_state_change (object, ATK_STATE_FOCUSED, TRUE);
    }

    void textChanged (AtkObject* object, const juce::AccessibilityHandler& h)
    {
        // Said whole each time: what was there goes, what is there now comes.
        auto& previous = lastTexts[object];
        // Going from "Ready" to "Connected" sends a removal of 5 characters at 0, then an
        // insertion of 9 at 0. The first text reported for a node has nothing before it and sends
        // only the insertion; an unchanged text sends nothing, so it is not read out twice.
        const auto now = textOf (h);

        if (now == previous)
            return;

        if (previous.isNotEmpty())
            g_signal_emit_by_name (object, "text-remove", 0, previous.length(), previous.toRawUTF8());

        previous = now;

        if (now.isNotEmpty())
            g_signal_emit_by_name (object, "text-insert", 0, now.length(), now.toRawUTF8());

        g_object_notify (G_OBJECT (object), "accessible-name");
    }

    /** Runs whatever GLib has ready, then watches its descriptors and its next
        timeout from the framework's loop. Never waits.
    */
    void pump()
    {
        auto* context = g_main_context_default();

        // Fails when another thread is running the default context; then this call does nothing.
        // The same thread may acquire it again, so a pump that comes from within a dispatch is
        // allowed, and each acquire needs its own release.
        if (! g_main_context_acquire (context))
            return;

        // Each dispatch may make further sources ready, so the steps are repeated until nothing
        // is. The limit keeps a source that is always ready from holding up the message loop for
        // good.
        for (int rounds = 0; rounds < 100; ++rounds)
        {
            gint priority = 0;
            g_main_context_prepare (context, &priority);

            gint timeout = -1;
            auto count = g_main_context_query (context, priority, &timeout, fds.data(), (gint) fds.size());

            // The query returns the number of descriptors it needs, even when the array is too
            // small to take them. With room for 16 and 20 needed, the array grows to 20 and the
            // query is made again; it keeps that size for later calls.
            if ((size_t) count > fds.size())
            {
                fds.resize ((size_t) count);
                count = g_main_context_query (context, priority, &timeout, fds.data(), (gint) fds.size());
            }

            // What is ready now, without waiting.
            ::poll (reinterpret_cast<pollfd*> (fds.data()), (nfds_t) count, 0);
            const auto ready = g_main_context_check (context, priority, fds.data(), count);

            if (ready)
            {
                g_main_context_dispatch (context);
                continue;
            }

            // Reached only when nothing is ready. The array may be longer than this query filled,
            // so just its first count entries are passed on.
            watch ({ fds.begin(), fds.begin() + count });

            // GLib gives -1 when no source has a timeout, and then no timer is needed. A timeout
            // of 250 wakes pump() after 250 ms; 0 is raised to 1 ms, so the next round comes from
            // the loop and not from a busy repeat here.
            if (timeout >= 0)
                startTimer (juce::jmax (1, timeout));
            else
                stopTimer();

            break;
        }

        g_main_context_release (context);
    }

private:
    void timerCallback() override { pump(); }

    void componentVisibilityChanged (juce::Component& component) override
    {
        auto* parent = component.getParentComponent();
        auto* parentHandler = parent != nullptr ? parent->getAccessibilityHandler() : nullptr;
        auto* handler = component.getAccessibilityHandler();

        // If the parent has no node, no client has seen this part of the tree and there is nothing
        // to correct. The test also guarantees that the lookup by parentHandler below finds an
        // entry and does not insert an empty one.
        if (parentHandler == nullptr || handler == nullptr || nodes.count (parentHandler) == 0)
            return;

        auto* object = nodeFor (handler);
        // Asks for the whole chain, not only the component's own flag: a child made visible inside
        // a hidden parent is not on screen yet, and is reported as removed.
        const auto shown = component.isShowing();
        atk_object_notify_state_change (object, ATK_STATE_VISIBLE, component.isVisible());
        atk_object_notify_state_change (object, ATK_STATE_SHOWING, shown);

        const auto siblings = parentHandler->getChildren();
        const auto at = std::find (siblings.begin(), siblings.end(), handler);
        // The index is the child's place among its siblings now. A child that has just been hidden
        // may no longer be in that list, and then 0 is sent; the object passed along still says
        // which child is meant.
        g_signal_emit_by_name (nodes[parentHandler],
                               shown ? "children-changed::add" : "children-changed::remove",
                               at != siblings.end() ? (guint) std::distance (siblings.begin(), at) : 0u,
                               (gpointer) object);
        pumpSoon();
    }

    void componentBeingDeleted (juce::Component& component) override
    {
        component.removeComponentListener (this);
        // Forgets the pointer before the component is gone, since the destructor goes through this
        // set and would otherwise call into a deleted component.
        heard.erase (&component);
    }

    std::set<juce::Component*> heard;

    void pumpSoon()
    {
        // The bridge queues what it sends; it goes out from the loop.
        if (! pumpPending)
        {
            // Many events in a row share one pump: the first queues it, and the others find the
            // flag set.
            pumpPending = true;
            juce::MessageManager::callAsync ([] {
                if (bridge != nullptr)
                {
                    // Cleared before pumping, so an event raised during the pump can queue another
                    // one instead of being left waiting.
                    bridge->pumpPending = false;
                    bridge->pump();
                }
            });
        }
    }

    void watch (const std::vector<GPollFD>& wanted)
    {
        // Brings the message loop's registrations in line with what GLib wants now. With 5 and 7
        // watched and 7 and 9 wanted, 9 is registered, 5 is dropped and 7 is left as it is.
        std::set<int> now;

        for (const auto& f : wanted)
        {
            now.insert (f.fd);

            if (watched.count (f.fd) == 0)
                juce::LinuxEventLoop::registerFdCallback (
                    f.fd,
                    [] (int) {
                        // Looks the bridge up through the global pointer, so a callback that still
                        // arrives after stop() has cleared it does nothing.
                        if (bridge != nullptr)
                            bridge->pump();
                    },
                    (short) f.events);
        }

        for (const auto fd : watched)
            if (now.count (fd) == 0)
                juce::LinuxEventLoop::unregisterFdCallback (fd);

        watched = now;
    }

    // Kept between pumps, so the array is not allocated again each time. Its size is the room
    // available, not the number of descriptors in use.
    std::vector<GPollFD> fds = std::vector<GPollFD> (16);
    std::set<int> watched;
    std::map<AtkObject*, juce::String> lastTexts;
    bool started = false, pumpPending = false;
};

AtkObject* nodeFor (juce::AccessibilityHandler* handler)
{
    // Null when no bridge is active, so objects that clients keep after stop() get no new
    // neighbours.
    return bridge != nullptr ? bridge->nodeFor (handler) : nullptr;
}

AtkObject* rootObject() { return bridge != nullptr ? bridge->root : nullptr; }

AtkRelationSet* nodeRefRelationSet (AtkObject* object)
{
    auto* set = atk_relation_set_new();
    auto* h = handlerOf (object);

    // The buttons of one radio group are its members, each of all of them.
    if (h != nullptr && h->getRole() == juce::AccessibilityRole::radioButton)
    {
        // A group id of 0 means that the button is in no group. Members are sought among the
        // parent's direct children only, which is how the framework itself forms a radio group.
        if (auto* button = dynamic_cast<juce::Button*> (&h->getComponent());
            button != nullptr && button->getRadioGroupId() != 0)
        {
            std::vector<AtkObject*> members;

            if (auto* parent = button->getParentComponent())
                for (auto* sibling : parent->getChildren())
                    if (auto* b = dynamic_cast<juce::Button*> (sibling);
                        b != nullptr && b->getRadioGroupId() == button->getRadioGroupId())
                        if (auto* member = nodeFor (b->getAccessibilityHandler()))
                            members.push_back (member);

            if (! members.empty())
            {
                auto* relation = atk_relation_new (members.data(), (gint) members.size(), ATK_RELATION_MEMBER_OF);
                atk_relation_set_add (set, relation);
                // The set takes its own reference to the relation, so the one from its creation is
                // released here.
                g_object_unref (relation);
            }
        }
    }

    return set;
}

void onEvent (const juce::AccessibilityHandler& handler, int event, bool isInternal)
{
    if (bridge != nullptr)
        bridge->handleEvent (handler, event, isInternal);
}

// Owns the bridge, and whether it is set is what isRunning() reports. It is kept apart from the
// plain pointer so that stop() can hide the bridge from the callbacks before destroying it.
std::unique_ptr<Bridge> running;

bool sessionBusHasAccessibilityBus()
{
    PrivateSessionBus bus;
    // False when there is no session bus, when the name has no owner and when the question fails;
    // each of these leaves the bridge off.
    return bus.get() != nullptr && dbus_bus_name_has_owner (bus.get(), "org.a11y.Bus", bus.error());
}
} // namespace

//==============================================================================
bool AtspiBridge::isBusPresent()
{
    // An address given in the environment is enough by itself, and then no connection to the
    // session bus is opened.
    if (juce::SystemStats::getEnvironmentVariable ("AT_SPI_BUS_ADDRESS", {}).isNotEmpty())
        return true;

    return sessionBusHasAccessibilityBus();
}

void AtspiBridge::startIfBusPresent()
{
    // A second call while the bridge is running changes nothing. Without a bus, neither the bridge
    // nor the event hook is set up.
    if (running != nullptr || ! isBusPresent())
        return;

    running = std::make_unique<Bridge>();
    // Set before start(), because the toolkit functions find the root through this pointer and the
    // adaptor may ask for it while it starts.
    bridge = running.get();
    juce::linuxAccessibilityEventHook = onEvent;

    // stop() also undoes a failed start: it removes the hook and destroys the bridge, and since
    // started is still false the adaptor's cleanup is left out.
    if (! running->start())
        stop();
}

void AtspiBridge::stop()
{
    if (running == nullptr)
        return;

    // The order matters. The hook goes first, so no new events come in. The adaptor is then shut
    // down while the global pointer still leads to the root. Clearing that pointer turns queued
    // pumps and descriptor callbacks into no-ops, and only then is the bridge destroyed.
    juce::linuxAccessibilityEventHook = nullptr;
    running->shutDown();
    bridge = nullptr;
    running.reset();
}

bool AtspiBridge::isRunning() { return running != nullptr; }

#else

// On other platforms the same functions exist and report that nothing is running, so callers need
// no platform test of their own.
void AtspiBridge::startIfBusPresent() {}
void AtspiBridge::stop() {}
bool AtspiBridge::isRunning() { return false; }
bool AtspiBridge::isBusPresent() { return false; }

#endif
