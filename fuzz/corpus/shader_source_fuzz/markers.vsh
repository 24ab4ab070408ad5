#version 100
#define APP_OPENGL_VERSION  2
#define DEVICE_DESKTOP      0
#define ANDROID_DEVICE   1
#define DEVICE_RENDERER_Adreno  0
attribute vec4 position;
void main() { gl_Position = position; }
