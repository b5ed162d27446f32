// The one entry point JUCE's VST3 client calls into the plug-in.

#include "processor/plugin/strings_processor.h"

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new StringsProcessor();
}
