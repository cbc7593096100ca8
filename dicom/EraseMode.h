#pragma once

// Which images of a series an eraser applies to: only the image it was drawn on, or all.
enum class EraseMode { single = 0, multi = 1 };
