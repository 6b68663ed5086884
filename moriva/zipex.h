// ZIP archives with the package member kinds, and the player's process-wide archive cache
// that addresses members as "<archive path>\<member name>".
#pragma once
