/*
 * Hands one draw's settings to the effect as named uniforms, converting integers and doubles to
 * the single precision the effect takes. Nothing is cached: each call looks up every name and sets
 * every value, so the caller must call it before the draw that uses them.
 */
#include "boundaries/obs/effect_parameters.h"

#include <graphics/vec2.h>
#include <graphics/vec3.h>

#include "core/rgb_yc.h"

namespace {

void SetVec3(gs_effect_t* effect, const char* name, float x, float y, float z) {
    vec3 v;
    vec3_set(&v, x, y, z);
    gs_effect_set_vec3(gs_effect_get_param_by_name(effect, name), &v);
}

}  // namespace

void SetRuleParameters(gs_effect_t* effect, const FrameSettings& s, uint32_t width, uint32_t height) {
    // Nine taps go as three vectors of three consecutive ones, so k[4], the middle tap, is the
    // second component of taps1.
    const int32_t* k = s.kernel.taps;
    SetVec3(effect, "taps0", float(k[0]), float(k[1]), float(k[2]));
    SetVec3(effect, "taps1", float(k[3]), float(k[4]), float(k[5]));
    SetVec3(effect, "taps2", float(k[6]), float(k[7]), float(k[8]));
    gs_effect_set_float(gs_effect_get_param_by_name(effect, "divisor"), float(s.kernel.divisor));
    // Divided in double and narrowed last: a divisor of 16 gives exactly 0.0625, while 9 gives a
    // rounded value.
    gs_effect_set_float(gs_effect_get_param_by_name(effect, "reciprocal"), float(1.0 / double(s.kernel.divisor)));
    gs_effect_set_bool(gs_effect_get_param_by_name(effect, "vector_rule"), s.kernel.rule == KernelRule::VECTOR);
    gs_effect_set_bool(gs_effect_get_param_by_name(effect, "filter_y"), s.kernel.y);
    gs_effect_set_bool(gs_effect_get_param_by_name(effect, "filter_chroma"), s.kernel.cbcr);
    gs_effect_set_float(gs_effect_get_param_by_name(effect, "weight"), float(s.amount_weight));
    vec2 size;
    vec2_set(&size, float(width), float(height));
    gs_effect_set_vec2(gs_effect_get_param_by_name(effect, "size"), &size);
    const MappingCoefficients m = RgbYcCoefficients();
    // The names follow the order of the matrix rows: at i = 1, row 1 of to_value goes to to_cb and
    // row 1 of to_rgb to to_g.
    const char* to_value[3] = {"to_y", "to_cb", "to_cr"};
    const char* to_rgb[3] = {"to_r", "to_g", "to_b"};
    for (int i = 0; i < 3; ++i) {
        SetVec3(effect, to_value[i], float(m.to_value[i][0]), float(m.to_value[i][1]), float(m.to_value[i][2]));
        SetVec3(effect, to_rgb[i], float(m.to_rgb[i][0]), float(m.to_rgb[i][1]), float(m.to_rgb[i][2]));
    }
}
