// "toon": a static model cell, its texture times its vertex colours, lit through the
// toon ramp. The light direction is where the light travels, in model coordinates.
#version 110

varying vec3 normal;

void main()
{
    gl_Position = gl_ModelViewProjectionMatrix * gl_Vertex;
    gl_TexCoord[0] = gl_MultiTexCoord0;
    gl_FrontColor = gl_Color;
    normal = gl_Normal;
}
