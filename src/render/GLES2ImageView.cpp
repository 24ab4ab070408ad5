#include "render/GLES2ImageView.h"
