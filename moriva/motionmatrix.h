// Motion evaluation: key-frame interpolation of a motion's tracks into three matrices per
// bone and frame (A, B, C), and the table that holds them.
#pragma once
