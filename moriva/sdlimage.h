// Image files and SDL surfaces into 32-bit RGBA pixel words (red in the low byte, rows
// from the top).
#pragma once
