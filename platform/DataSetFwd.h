#pragma once
// The dataset's names for headers that only hold or pass a dataset along.
// Files that read or change its rows include platform/DataSet.h; keeping it
// out of the headers spares most units a rebuild when it changes.
#include <QtGlobal>

namespace kv {

enum class FieldType : quint8;
struct FieldDef;
class Field;
class DataSet;
class DataSetError;

} // namespace kv
