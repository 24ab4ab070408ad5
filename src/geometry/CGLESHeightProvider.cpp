#include "CGLESHeightProvider.h"

CGLESHeightProvider::~CGLESHeightProvider() = default;
