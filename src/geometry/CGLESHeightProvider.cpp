/*
 * Defines the virtual destructor through which surfaces can be deleted as providers.
 */
#include "geometry/CGLESHeightProvider.h"

CGLESHeightProvider::~CGLESHeightProvider() = default;
