/*
 * Terminates the record's fixed-size text fields in place so that later calls may treat them as C
 * strings, then checks the two names the SCM needs.
 */
#include "osr_service.h"

void osr_normalise_record(osr_service_record* record, bool withDescription)
{
    record->service_name[OSR_NAME_SIZE - 1] = '\0';
    record->display_name[OSR_NAME_SIZE - 1] = '\0';
    record->account[OSR_NAME_SIZE - 1] = '\0';
    record->password[OSR_NAME_SIZE - 1] = '\0';
    // The list ends with an empty name: two terminators in a row.
    record->dependencies[OSR_DEPENDENCIES_SIZE - 2] = '\0';
    record->dependencies[OSR_DEPENDENCIES_SIZE - 1] = '\0';
    if (withDescription) {
        record->description[OSR_DESCRIPTION_SIZE - 1] = '\0';
    }
}

int32_t osr_check_record(osr_service_record* record, bool withDescription)
{
    osr_normalise_record(record, withDescription);
    // Only the two names are checked; account, password and dependencies may be empty.
    if (record->service_name[0] == '\0' || record->display_name[0] == '\0') {
        return OSR_INVALID_PARAMETER;
    }
    return OSR_SUCCESS;
}
