// The largest GIF logical screen the platform's decoder composes. The custom
// package check refuses anything larger, so that a package it accepts is one
// the platform can draw.
#pragma once

#define GIF_MAX_SCREEN_SIDE 4096u
#define GIF_MAX_SCREEN_PIXELS (4096u * 2048u)
