// "effect": one frame of an effect strip on a rectangle. The strip's frames lie side by
// side in the texture; "x" is the left edge of the current one and "width" the width of
// one frame, both in texture coordinates.
#version 110

uniform vec4 color;
uniform float x;
uniform float width;

void main()
{
    gl_Position = gl_ModelViewProjectionMatrix * gl_Vertex;
    gl_TexCoord[0] = vec4(x + gl_MultiTexCoord0.s * width, gl_MultiTexCoord0.t, 0.0, 1.0);
    gl_FrontColor = gl_Color * color;
}
