#pragma once

// The layer B preset picker's place in the LAYER B section. It holds no
// controls yet; the panel lays it out with the picker's width so the
// sections keep their final proportions.
//
// Threads: message thread only.

#include "editor/strings_panel.h"

class StringsPanel::Picker : public juce::Component
{
};
