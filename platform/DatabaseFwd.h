#pragma once
// The database layer's names for headers that only pass a connection or
// parameters along. Files that run statements include platform/Database.h;
// keeping it out of the headers spares most units a rebuild when it changes.
#include <QVariantMap>

namespace kv::db {

enum class Engine;
struct ConnectionSettings;
class DbError;
class Connection;
class Cursor;
class BulkInsert;
class Transaction;
using Params = QVariantMap;

} // namespace kv::db
