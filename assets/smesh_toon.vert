// "smesh_toon": a skinned model cell. Each vertex follows two bones of "matrixArray", the
// first with its weight and the second with the rest, and is then shaded as "toon" shades
// a static cell (the same fragment program).
#version 110

// One matrix per bone, as many as a stored skeleton can have bones.
uniform mat4 matrixArray[256];
attribute vec2 matrixIndex;
attribute float weight;

varying vec3 normal;

// A bone number outside the array would read past it.
mat4 boneMatrix(float index)
{
    return matrixArray[int(clamp(floor(index + 0.5), 0.0, 255.0))];
}

void main()
{
    // The matrices are row-vector matrices handed over untransposed, so "matrix * v"
    // here is the vertex times the matrix.
    mat4 first = boneMatrix(matrixIndex.x);
    mat4 second = boneMatrix(matrixIndex.y);
    vec4 position = (first * gl_Vertex) * weight + (second * gl_Vertex) * (1.0 - weight);
    vec4 n = vec4(gl_Normal, 0.0);
    gl_Position = gl_ModelViewProjectionMatrix * vec4(position.xyz, 1.0);
    gl_TexCoord[0] = gl_MultiTexCoord0;
    gl_FrontColor = gl_Color;
    normal = ((first * n) * weight + (second * n) * (1.0 - weight)).xyz;
}
