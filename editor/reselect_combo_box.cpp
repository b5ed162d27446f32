/*
 * Replaces ComboBox's popup so the menu's result comes back to menuFinished. menuFinished tells
 * apart three cases: dismissing the menu, choosing the item already selected (which calls
 * onReselected), and choosing another item (which selects it with the usual change). The menu
 * shown is a copy of the root menu, with ticks on the selected ID.
 */
#include "editor/reselect_combo_box.h"

void ReselectComboBox::showPopup()
{
    // A copy, so the ticks set below never change the box's own menu.
    auto menu = *getRootMenu();
    const int selected = getSelectedId();
    if (menu.getNumItems() > 0)
    {
        // The recursive iterator also reaches items in sub-menus. Entries with ID 0 are not
        // choices and are skipped.
        for (juce::PopupMenu::MenuItemIterator it(menu, true); it.next();)
        {
            auto& item = it.getItem();
            if (item.itemID != 0)
                item.isTicked = item.itemID == selected;
        }
    }
    else
        menu.addItem(1, getTextWhenNoChoicesAvailable(), false, false);

    // The look-and-feel sizes the list's rows by the text label's height.
    juce::Label* label = nullptr;
    for (auto* child : getChildren())
        if ((label = dynamic_cast<juce::Label*>(child)) != nullptr)
            break;
    juce::Label fallback;
    fallback.setSize(getWidth(), getHeight());

    auto& look = getLookAndFeel();
    menu.setLookAndFeel(&look);
    menu.showMenuAsync(look.getOptionsForComboBoxPopupMenu(*this, label != nullptr ? *label : fallback),
                       [safe = juce::Component::SafePointer<ReselectComboBox>(this)](int result) {
                           if (safe != nullptr)
                               safe->menuFinished(result);
                       });
}

void ReselectComboBox::menuFinished(int itemId)
{
    hidePopup();
    if (itemId == 0)
        return;
    if (itemId == getSelectedId())
    {
        if (onReselected)
            onReselected();
        return;
    }
    // Selecting through setSelectedId sends the ordinary change notification.
    setSelectedId(itemId);
}
