#pragma once

#include <QString>

// Connection URIs of a server catalogue.
namespace vorna::catalog {

// The text names a PostgreSQL server: "postgresql://…" or "postgres://…".
bool is_server_address(const QString& text);

// `uri` with any password replaced by "***", for logs and messages.
QString masked_address(const QString& uri);

}  // namespace vorna::catalog
