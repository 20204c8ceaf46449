// The effect filter: the same rule on the GPU (boundaries/obs/tavrin.effect) for the sources OBS
// draws as a texture (image, capture, browser, scenes), on the texture's 8-bit codes.
#pragma once

#include <obs-module.h>

// Registers it with OBS; `properties` and `defaults` are the async filter's.
void RegisterEffectFilter(obs_properties_t* (*properties)(void*), void (*defaults)(obs_data_t*));
