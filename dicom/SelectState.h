#pragma once

// How many files of a series (or series of a patient) take part in a run.
enum class SelectState { allSelected = 0, someSelected = 1, noneSelected = 2 };
