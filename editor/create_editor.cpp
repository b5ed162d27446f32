// The plug-in's editor: the scaled strings panel.

#include "editor/scaled_editor.h"
#include "editor/strings_panel.h"
#include "processor/plugin/strings_processor.h"

juce::AudioProcessorEditor* StringsProcessor::createEditor()
{
    return new ScaledEditor<StringsPanel, StringsProcessor>(*this, getParameterState().state);
}
