#pragma once

// The schema files of server/core/schema/, compiled into the program by the build (one entry per
// "NNN_name.sql"; NNN is the schema version the file brings the database to).

#include <cstddef>

namespace kestrova::server {

struct SchemaFile {
  int version;
  const char* name;
  const char* sql;
};

extern const SchemaFile kSchemaFiles[];
extern const std::size_t kSchemaFileCount;

}  // namespace kestrova::server
