#pragma once
// The OpenGL 3.3 core functions, for the GL backend's own files only: nothing outside
// engine/render includes it, so GL names stay out of the engine's headers.

#define GL_GLEXT_PROTOTYPES 1
#include <GL/glcorearb.h>
