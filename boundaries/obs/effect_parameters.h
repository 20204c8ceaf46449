// The uniforms of tavrin.effect for a picture of `width` x `height` and the settings in force: the
// settled kernel, the divisor and its single-precision reciprocal, the rule, the groups, the
// amount's weight and the mapping's coefficients. Free of the module's own calls, so that the
// tests' bench draws with the same uniforms.
#pragma once

#include <stdint.h>

#include <graphics/graphics.h>

#include "pipeline/frame_pipeline.h"

void SetRuleParameters(gs_effect_t* effect, const FrameSettings& settings, uint32_t width, uint32_t height);
