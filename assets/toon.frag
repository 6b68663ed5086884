// The toon shading of "toon" and "smesh_toon": the cell's texture (unit 0) times the
// vertex colour times the toon ramp (unit 1), looked up by how much the surface faces
// the light, and made as opaque as the model is ("alpha": 1 opaque, 0 gone, while it
// fades in or out).
#version 110

uniform vec4 lightDirection;
uniform float alpha;
uniform sampler2D texture0;
uniform sampler2D texture1;

varying vec3 normal;

void main()
{
    // The packages' normals point away from the side a face shows (their faces run
    // clockwise seen from the front), so a face turned towards the light has a normal
    // along the light's own direction.
    float facing = dot(normalize(normal), normalize(lightDirection.xyz));
    // Half-Lambert into the ramp, kept off its two outermost half texels, where the
    // filtering would wrap round to the other end.
    float u = clamp(0.5 + 0.5 * facing, 1.0 / 512.0, 511.0 / 512.0);
    vec3 ramp = texture2D(texture1, vec2(u, 0.5)).rgb;
    gl_FragColor = texture2D(texture0, gl_TexCoord[0].xy) * gl_Color * vec4(ramp, alpha);
}
