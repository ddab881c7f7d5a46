/*
 * Copies a measurement file's attributes into a FileSummary value.
 */
#include "vorna/hdf/filesummary.h"

#include "vorna/hdf/hdffile.h"

namespace vorna::hdf {

FileSummary FileSummary::read(const HDFFile& file) {
    FileSummary summary;
    summary.date_time = file.date_time();
    summary.number_of_samples = file.number_of_samples();
    summary.train_type = file.train_type();
    summary.train_serial = file.train_serial();
    summary.mileage = file.mileage();
    summary.working_mode = file.working_mode();
    summary.load_level = file.load_level();
    summary.technical_condition = file.technical_condition();
    // Only unit 0's date-time failure is caught and stored as text, leaving that field empty; a
    // failing attribute read above propagates to the caller.
    try {
        summary.unit_a_date_time = file.get_unit_datetime(0);
    } catch (const HDF5Error& error) {
        summary.unit_a_date_time_error = QString::fromUtf8(error.what());
    }
    return summary;
}

}  // namespace vorna::hdf
