#include "render/GLES2BlurFilter.h"

GLES2BlurFilter::~GLES2BlurFilter() { deleteTmpFrameBuffer(_tmpTextureFrameBuffer); }
