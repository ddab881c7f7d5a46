/*
 * Maps the known board error codes to Russian texts for the operator.
 */
#include "errors.h"

namespace vorna::api {

QString ErrorMessageReceived::code_description(int code) {
    switch (code) {
        case BUSY:
            return QStringLiteral("Занят");
        case CRC_CONFIG:
            return QStringLiteral("CRC конфигурации отличается");
        case UNKNOWN_COMMAND:
            return QStringLiteral("Неизвестная команда");
        default:
            // Any other code, such as 103, gives an empty QString, so the caller must supply its
            // own text.
            return {};
    }
}

}  // namespace vorna::api
