// Anchors: closed meshes drawn around a region of a skin object, one per bone name, that
// bind the vertices inside them to that bone.
#pragma once
