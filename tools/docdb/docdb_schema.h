// The tables of the documentation database "__zam5db__", which the builder
// writes and the documentation search reads; the tests and benchmarks that
// make databases of their own make them from the same text.
#pragma once

namespace zam_docdb {

// The four tables (roles, files, objects, docs).
inline constexpr const char kTables[] =
    "CREATE TABLE roles (role_id INTEGER PRIMARY KEY, rolename TEXT NOT NULL UNIQUE);"
    "CREATE TABLE files (file_id INTEGER PRIMARY KEY, filename TEXT NOT NULL);"
    "CREATE TABLE objects (object_id INTEGER PRIMARY KEY, name TEXT NOT NULL,"
    " file_id_ext INTEGER NOT NULL REFERENCES files (file_id));"
    "CREATE TABLE docs (doc_id INTEGER PRIMARY KEY,"
    " object_id_ext INTEGER NOT NULL REFERENCES objects (object_id),"
    " role_id_ext INTEGER NOT NULL REFERENCES roles (role_id),"
    " doc_content TEXT NOT NULL, VALIDITY INTEGER NOT NULL DEFAULT 1);";

// The four roles the search asks for, as the builder numbers them.
inline constexpr const char kRoles[] =
    "INSERT INTO roles VALUES (1, 'vignette'), (2, 'tutorial'), (3, 'reffile'), (4, 'helpfile');";

} // namespace zam_docdb
