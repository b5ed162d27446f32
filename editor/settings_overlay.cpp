/*
 * Wires the settings overlay to MidiControl. The constructor fills the combo boxes with fixed ID
 * schemes, sets up the tune slider and connects each control to a handler, and most handlers store
 * one MidiControl atomic and call settingsChanged, which saves and sends a change message. refresh
 * goes the other way: it reads every atomic, the theme and the learn map into the controls and the
 * rows vector without notifications, so loading never writes back. The overlay is also the map
 * list's model: rows is the snapshot the list paints, and a click at a row's right end removes
 * that controller.
 */
#include "editor/settings_overlay.h"

#include "editor/contrast.h"
#include "processor/plugin/number_text.h"
#include "editor/theme.h"
#include "processor/plugin/midi_control.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace
{

// The order matches the rows resized places at 38 px steps. Caption i is drawn at 44 + i * 38,
// which gives 44, 82, 120, 158, 196 and 234, the y of each control.
const char* const kCaptions[] = {"MIDI channel", "Pitch bend range", "Tune (A4)", "Hardware knobs", "Theme",
                                 "Stuck notes"};

// An ID with no matching parameter is shown as it stands, and found names are cut to 40
// characters.
juce::String parameterName(const MidiControl& control, const juce::String& id)
{
    if (auto* parameter = control.findParameter(id))
        return parameter->getName(40);
    return id;
}

} // namespace

StringsPanel::Settings::Settings(MidiControl& control)
    : midiControl(control), closeButton(juce::String::fromUTF8("\xc3\x97")), allNotesOffButton("ALL NOTES OFF"),
      clearAllButton("CLEAR ALL"), mapList("MIDI map", this)
{
    // "All" is ID 1 and channel c is ID c + 1, so ID - 1 is the stored channel, with 0 meaning
    // every channel. refresh and onChannelChanged both rely on this.
    channelCombo.addItem("All", 1);
    for (int c = 1; c <= 16; ++c)
        channelCombo.addItem(juce::String(c), c + 1);
    channelCombo.setTooltip("MIDI channel Orvel Strings listens to. All: every channel.");

    // Item ID k + 1 stands for kBendRanges[k], so "As the sound" (ID 1) means 0. For example, ID 4
    // is 7 semitones.
    bendCombo.addItem("As the sound", 1);
    for (int i = 1; i < static_cast<int>(std::size(kBendRanges)); ++i)
        bendCombo.addItem(juce::String::fromUTF8("\xc2\xb1 ") + juce::String(kBendRanges[i]) + " semitones", i + 1);
    bendCombo.setTooltip("How far the pitch wheel bends, on both layers. As the sound: strings 2 semitones, layer B "
                         "as its preset.");

    // Jump (ID 1) is takeover 0 and Pickup (ID 2) is takeover 1.
    knobsCombo.addItem("Jump", 1);
    knobsCombo.addItem("Pickup", 2);
    knobsCombo.setTooltip("When a hardware knob does not match the panel: Jump sets the value at once; Pickup waits "
                          "until the knob passes the current value (no jumps).");

    const auto& themes = Theme::table();
    for (size_t k = 0; k < themes.size(); ++k)
        themeCombo.addItem(themes[k].name, static_cast<int>(k) + 1);
    themeCombo.setTooltip("Colours of the panel. Only the look changes, not the sound. Remembered for every Orvel "
                          "Strings.");

    tuneSlider.setSliderStyle(juce::Slider::LinearHorizontal);
    tuneSlider.setTextBoxStyle(juce::Slider::TextBoxRight, false, 74, 22);
    tuneSlider.setRange(430.0, 450.0, 0.1);
    // A double-click, or a click with Alt held, resets the slider to 440 Hz.
    tuneSlider.setDoubleClickReturnValue(true, 440.0, juce::ModifierKeys::altModifier);
    tuneSlider.textFromValueFunction = [](double v) { return juce::String(v, 1) + " Hz"; };
    // Text without a number keeps the tune; numbers are clamped by the range.
    tuneSlider.valueFromTextFunction = [this](const juce::String& text) {
        double hz = 0.0;
        // For example, "445.5 Hz" gives 445.5, "460" is clamped to 450, and "abc" keeps the
        // current value.
        return parseTune(text, hz) ? std::clamp(hz, 430.0, 450.0) : tuneSlider.getValue();
    };
    tuneSlider.setTooltip("Master tune: pitch of A4 (double-click: 440 Hz).");
    tuneSlider.setColour(juce::Slider::trackColourId, Palette::accent1);
    tuneSlider.setColour(juce::Slider::backgroundColourId, Palette::control);
    tuneSlider.setColour(juce::Slider::thumbColourId, Palette::text);
    tuneSlider.setColour(juce::Slider::textBoxTextColourId, Palette::text);
    tuneSlider.setColour(juce::Slider::textBoxOutlineColourId, juce::Colours::transparentBlack);

    allNotesOffButton.setTooltip("Stops every sounding note (stuck notes).");
    clearAllButton.setTooltip("Removes every MIDI learn assignment.");
    closeButton.setTooltip("Close settings");

    mapList.setRowHeight(24);
    mapList.setOutlineThickness(1);
    mapList.setColour(juce::ListBox::backgroundColourId, Palette::background.withAlpha(0.6f));
    mapList.setColour(juce::ListBox::outlineColourId, Palette::outline);

    channelCombo.onChange = [this] { onChannelChanged(); };
    bendCombo.onChange = [this] { onBendChanged(); };
    knobsCombo.onChange = [this] { onKnobsChanged(); };
    themeCombo.onChange = [this] { onThemeChanged(); };
    tuneSlider.onValueChange = [this] { onTuneChanged(); };
    allNotesOffButton.onClick = [this] { onAllNotesOff(); };
    clearAllButton.onClick = [this] { onClearAll(); };
    closeButton.onClick = [this] {
        if (onClose)
            onClose();
    };

    for (juce::Component* child : std::initializer_list<juce::Component*>{
             &channelCombo, &bendCombo, &knobsCombo, &themeCombo, &tuneSlider, &closeButton, &allNotesOffButton,
             &clearAllButton, &mapList})
        addAndMakeVisible(child);

    // refresh sends no notifications, so showing the stored state saves nothing during
    // construction.
    refresh();
}

StringsPanel::Settings::~Settings()
{
    // The list holds this object as its model, so it is detached before the members are destroyed.
    mapList.setModel(nullptr);
}

bool StringsPanel::Settings::parseTune(const juce::String& text, double& hz)
{
    auto t = text.trim();
    // The suffix is matched ignoring case, so "440hz", "440 Hz" and "440" all reach the number
    // parser.
    if (t.endsWithIgnoreCase("hz"))
        t = t.dropLastCharacters(2).trim();
    if (t.isEmpty())
        return false;
    double value = 0.0;
    if (!number_text::parse(t, value))
        return false;
    hz = value;
    return true;
}

void StringsPanel::Settings::refresh()
{
    // Clamps before the + 1, so a stored value below 0 shows as All and one above 16 shows as 16.
    channelCombo.setSelectedId(std::clamp(static_cast<int>(midiControl.channel.load()), 0, 16) + 1,
                               juce::dontSendNotification);
    const int bend = midiControl.bendRange.load();
    const auto* found = std::find(std::begin(kBendRanges), std::end(kBendRanges), bend);
    // A bend range missing from the table shows as "As the sound", the same item as 0.
    bendCombo.setSelectedId(found == std::end(kBendRanges) ? 1 : static_cast<int>(found - std::begin(kBendRanges)) + 1,
                            juce::dontSendNotification);
    // Any takeover value other than 1 shows as Jump.
    knobsCombo.setSelectedId(midiControl.takeover.load() == 1 ? 2 : 1, juce::dontSendNotification);
    themeCombo.setSelectedId(Theme::currentIndex() + 1, juce::dontSendNotification);
    tuneSlider.setValue(midiControl.tune.load(), juce::dontSendNotification);

    // Rebuilds rows from the learn map in the map's own order, then has the list re-read its row
    // count.
    rows.clear();
    for (const auto& [controller, id] : midiControl.getLearnMap())
        rows.push_back({controller, id});
    mapList.updateContent();
    mapList.repaint();

    // CLEAR ALL is enabled only when there is an assignment to clear.
    clearAllButton.setEnabled(!rows.empty());
    repaint();
}

void StringsPanel::Settings::settingsChanged()
{
    midiControl.save();
    midiControl.sendChangeMessage();
}

void StringsPanel::Settings::onChannelChanged()
{
    // exchange is used as an atomic store; the old value is not used.
    midiControl.channel.exchange(std::clamp(channelCombo.getSelectedId() - 1, 0, 16));
    settingsChanged();
}

void StringsPanel::Settings::onBendChanged()
{
    const int id = bendCombo.getSelectedId();
    // Ignores ID 0 (nothing selected) and any ID past the table.
    if (id < 1 || id > static_cast<int>(std::size(kBendRanges)))
        return;
    midiControl.bendRange.exchange(kBendRanges[id - 1]);
    settingsChanged();
}

void StringsPanel::Settings::onKnobsChanged()
{
    midiControl.takeover.exchange(knobsCombo.getSelectedId() == 2 ? 1 : 0);
    settingsChanged();
}

void StringsPanel::Settings::onThemeChanged()
{
    // The theme is neither stored in MidiControl nor saved here. The choice is passed to onTheme
    // as a table index, if a handler is set.
    if (onTheme)
        onTheme(themeCombo.getSelectedId() - 1);
}

void StringsPanel::Settings::onTuneChanged()
{
    midiControl.tune.exchange(MidiControl::sanitiseTune(tuneSlider.getValue()));
    settingsChanged();
}

void StringsPanel::Settings::onAllNotesOff()
{
    // Only raises the request flag. No setting changed, so nothing is saved.
    midiControl.panicRequest.exchange(true);
}

void StringsPanel::Settings::onClearAll()
{
    midiControl.clearLearnMap();
    settingsChanged();
}

int StringsPanel::Settings::getNumRows()
{
    return static_cast<int>(rows.size());
}

namespace
{

// The overlay's face and the list's, as painted: the texts on them are made
// readable against these.
juce::Colour overlayFace()
{
    return Palette::box.brighter(0.03f);
}

juce::Colour listFace()
{
    // The list's 60 % background over the overlay face is the colour actually behind the rows, so
    // row text is made readable against it.
    return contrast::over(Palette::background.withAlpha(0.6f), overlayFace());
}

} // namespace

void StringsPanel::Settings::paintListBoxItem(int row, juce::Graphics& g, int width, int height, bool)
{
    if (row < 0 || row >= static_cast<int>(rows.size()))
        return;
    const auto& entry = rows[static_cast<size_t>(row)];
    // The CC column is 64 px wide, narrower in narrow rows (a width of 70 gives 50), and never
    // negative.
    const int ccWidth = std::max(0, std::min(width - 20, 64));
    const auto face = listFace();
    g.setColour(contrast::readable(Palette::accent1, face));
    g.setFont(juce::Font(12.5f, juce::Font::bold));
    g.drawText("CC " + juce::String(entry.controller), 10, 0, ccWidth, height, juce::Justification::centredLeft,
               true);

    // The glyph sits in a 20 px column ending 10 px before the row's right edge.
    const int crossX = std::max(0, width - 10 - 20);
    g.setColour(contrast::readable(Palette::dimText, face));
    g.drawText(juce::String::fromUTF8("\xc3\x97"), crossX, 0, 20, height, juce::Justification::centred, false);

    g.setColour(contrast::readable(Palette::text, face));
    g.setFont(juce::Font(12.5f));
    const int nameX = 10 + ccWidth;
    g.drawText(parameterName(midiControl, entry.parameterId), nameX, 0, std::max(0, crossX - nameX), height,
               juce::Justification::centredLeft, true);
}

void StringsPanel::Settings::listBoxItemClicked(int row, const juce::MouseEvent& e)
{
    // Only clicks in the list's right 44 px remove an assignment. For a list 300 px wide, e.x must
    // be more than 256.
    if (row < 0 || row >= static_cast<int>(rows.size()) || e.x <= mapList.getWidth() - 44)
        return;
    midiControl.removeController(rows[static_cast<size_t>(row)].controller);
    settingsChanged();
}

void StringsPanel::Settings::paint(juce::Graphics& g)
{
    const auto bounds = getLocalBounds().toFloat();
    const int W = getWidth(), H = getHeight();
    const auto face = overlayFace();
    g.setColour(face);
    g.fillRoundedRectangle(bounds, 12.0f);
    g.setColour(Palette::accent1.withAlpha(0.5f));
    g.drawRoundedRectangle(bounds.reduced(0.5f), 12.0f, 1.0f);

    g.setColour(contrast::readable(Palette::text, face));
    g.setFont(juce::Font(13.0f, juce::Font::bold).withExtraKerningFactor(0.2f));
    g.drawText("SETTINGS", 22, 14, std::max(0, W - 44), std::max(0, std::min(22, H - 28)),
               juce::Justification::centredLeft, true);

    const auto dim = contrast::readable(Palette::dimText, face);
    g.setColour(dim);
    g.setFont(juce::Font(12.5f));
    for (int i = 0; i < static_cast<int>(std::size(kCaptions)); ++i)
    {
        const int y = captionColumn.getY() + i * 38;
        const int h = std::max(0, std::min(30, captionColumn.getBottom() - y));
        g.drawText(kCaptions[i], captionColumn.getX(), y, std::min(165, captionColumn.getWidth()), h,
                   juce::Justification::centredLeft, true);
    }

    g.setColour(contrast::readable(Palette::text.withAlpha(0.8f), face));
    g.setFont(juce::Font(11.5f, juce::Font::bold).withExtraKerningFactor(0.15f));
    g.drawText("MIDI LEARN", learnColumn.withHeight(std::min(22, learnColumn.getHeight())),
               juce::Justification::centredLeft, true);

    g.setColour(dim);
    g.setFont(juce::Font(12.0f));
    // The hint spans from the learn column's left edge to 10 px before CLEAR ALL, on the button's
    // row.
    const auto hintRow = juce::Rectangle<int>(learnColumn.getX(), clearAllButton.getY(),
                                              std::max(0, clearAllButton.getX() - 10 - learnColumn.getX()),
                                              clearAllButton.getHeight());
    const char* hint = rows.empty() ? "Right-click any knob or switch, choose MIDI Learn, then move a knob on your "
                                      "MIDI controller."
                                    : "Right-click a knob or switch to learn or forget. Click \xc3\x97 to remove.";
    g.drawFittedText(juce::String::fromUTF8(hint), hintRow, juce::Justification::centredLeft, 2, 1.0f);
}

void StringsPanel::Settings::paintOverChildren(juce::Graphics& g)
{
    if (!rows.empty())
        return;
    g.setColour(contrast::readable(Palette::dimText, listFace()));
    g.setFont(juce::Font(12.0f));
    g.drawText("No assignments yet", mapList.getBounds(), juce::Justification::centred, true);
}

void StringsPanel::Settings::resized()
{
    const int W = getWidth(), H = getHeight();
    closeButton.setBounds(W - 40, 8, 32, 24);

    // w and h are the content area: 22 px margins on each side, 44 px at the top and 14 px at the
    // bottom. For example, W 800 gives w 756 and c 358, so the learn column starts at 420 and is
    // 358 wide.
    const int w = std::max(0, W - 44);
    const int h = std::max(0, H - 58);
    const int c = std::max(0, w / 2 - 20);
    captionColumn = {22, 44, c, h};
    learnColumn = {22 + c + 40, 44, std::max(0, w - c - 40), h};

    const int bottom = 44 + h;
    // Each control starts at x 192 and is at most 30 px high, cut short so it never runs past the
    // content's bottom.
    auto row = [bottom](int y, int width) {
        return juce::Rectangle<int>(192, y, width, std::max(0, std::min(30, bottom - y)));
    };
    channelCombo.setBounds(row(44, 220));
    bendCombo.setBounds(row(82, 220));
    tuneSlider.setBounds(row(120, 380));
    knobsCombo.setBounds(row(158, 220));
    themeCombo.setBounds(row(196, 220));
    allNotesOffButton.setBounds(row(234, 160));

    // The learn column keeps a 22 px title strip, a 28 px button row at the bottom and an 8 px gap
    // above that row, and the list takes the rest.
    auto column = learnColumn;
    column.removeFromTop(std::min(22, column.getHeight()));
    auto buttonRow = column.removeFromBottom(std::min(28, column.getHeight()));
    clearAllButton.setBounds(buttonRow.removeFromRight(std::min(110, buttonRow.getWidth())));
    column.removeFromBottom(std::min(8, column.getHeight()));
    mapList.setBounds(column);
}
