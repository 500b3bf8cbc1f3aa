#pragma once
// Forward declarations of the library's public classes, for headers that only
// pass them around.

namespace rdbms {

class Reference;
class Config;
class Encrypter_t;
struct OrbColumnMeta;

class ASDatabase;
class ASDatabaseImp;
class ASSession;
class ASSessionImp;
class PlainSQLSession;
class ASCursor;
class ASCursorImp;
class ASCache;
class ASCacheImp;
class ASInserter;
class ASUpdater;
class ASDeleter;
class ASInserterImp;
class ASUpdaterImp;
class ASDeleterImp;
class ASDomain;
class ASDomainMeta;
class ASAttribute;
class ASAttributeMeta;
class ASSetter;
class ASExpression;
class ExpressionImp;
class ExpressionVisitor;
class JoinedTable;
class Join;
class ASProject;
class ASUnionProject;
class ASOrder;
class LibraryHandle;

} // namespace rdbms
