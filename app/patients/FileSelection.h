#pragma once

class PatientInfo;
class Series;

// The only ways files are chosen for a run: whole series at a time, so that every file of a
// series agrees. Each takes the patient tree's lock, since the scan may be adding files.
class FileSelection {
public:
    FileSelection() = delete;

    static void selectPatient(PatientInfo& patient, bool selected);
    static void selectSeries(Series& series, bool selected);
};
