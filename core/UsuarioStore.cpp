/*
 * Reads and writes the USUARIO and PERFIL tables through a connection that belongs to the caller
 * and must outlive both stores. The statements written out here pass their values as named
 * parameters, and no result is kept between calls, so each read goes to the database again. No
 * transaction is opened either: steps that belong together, such as counting the users of a
 * profile and then deleting it, have to be grouped by the caller.
 */
#include "core/UsuarioStore.h"

#include "platform/Database.h"
#include "platform/RowStatement.h"
#include "platform/Texto.h"

namespace {
// A null that still carries the type int, so that ID_PERFIL is bound as an integer null; a
// default-constructed QVariant has no type at all.
QVariant nuloInteiro() { return QVariant(QMetaType(QMetaType::Int)); }
} // namespace

std::vector<QSqlRecord> TUsuarioStore::Lista() { return loja_.rows(S("select ID, NOMECOMPLETO from USUARIO order by ID")); }

std::vector<QSqlRecord> TUsuarioStore::Ler(int id)
{
    return loja_.rows(S("select ID, NOMECOMPLETO, ID_PERFIL, NOMEUSUARIO, PASSWORD from USUARIO where ID = :id"), {{S("id"), id}});
}

void TUsuarioStore::Inserir(const QString& nomeCompleto, const QVariant& perfil, const QString& login, const QString& senha)
{
    loja_.execute(S("insert into USUARIO (NOMECOMPLETO, ID_PERFIL, NOMEUSUARIO, PASSWORD) "
                    "values (:nomecompleto, :perfil, :nomeusuario, :senha)"),
                  {{S("nomecompleto"), nomeCompleto},
                   {S("perfil"), perfil.isValid() ? perfil : nuloInteiro()},
                   {S("nomeusuario"), login},
                   {S("senha"), senha}});
}

// Writes all four columns, the password included, so the caller must pass the current value of
// those that should stay the same.
void TUsuarioStore::Alterar(int id, const QString& nomeCompleto, const QVariant& perfil, const QString& login, const QString& senha)
{
    loja_.execute(S("update USUARIO set NOMECOMPLETO = :nomecompleto, ID_PERFIL = :perfil, "
                    "NOMEUSUARIO = :nomeusuario, PASSWORD = :senha where ID = :id"),
                  {{S("nomecompleto"), nomeCompleto},
                   {S("perfil"), perfil.isValid() ? perfil : nuloInteiro()},
                   {S("nomeusuario"), login},
                   {S("senha"), senha},
                   {S("id"), id}});
}

void TUsuarioStore::Excluir(int id) { loja_.execute(S("delete from USUARIO where ID = :id"), {{S("id"), id}}); }

// Shared by both login lookups. condicao becomes part of the SQL text, so it must be a fixed
// fragment that refers to :valor, the only bound value. The inner join drops users whose ID_PERFIL
// is null or matches no profile, and coalesce makes a null BLOQUEADO count as not blocked.
std::vector<QSqlRecord> TUsuarioStore::ParaLogin(const QString& condicao, const QVariant& valor)
{
    return loja_.rows(S("select U.ID, U.NOMEUSUARIO, U.ID_PERFIL, P.DESCRICAO, U.PASSWORD from USUARIO U "
                        "join PERFIL P on P.CODIGO = U.ID_PERFIL where coalesce(U.BLOQUEADO, 'N') <> 'S' and ")
                          + condicao,
                      {{S("valor"), valor}});
}

// Only the column is put in upper case, so nome must arrive that way: under a case-sensitive
// comparison "ana" misses a user stored as "Ana", while "ANA" finds it.
std::vector<QSqlRecord> TUsuarioStore::ParaLoginPorNome(const QString& nome) { return ParaLogin(S("upper(U.NOMEUSUARIO) = :valor"), nome); }

std::vector<QSqlRecord> TUsuarioStore::ParaLoginPorId(int id) { return ParaLogin(S("U.ID = :valor"), id); }

std::vector<QSqlRecord> TPerfilStore::PorCodigo() { return loja_.rows(S("select CODIGO, DESCRICAO from PERFIL order by CODIGO")); }

std::vector<QSqlRecord> TPerfilStore::PorDescricao() { return loja_.rows(S("select CODIGO, DESCRICAO from PERFIL order by DESCRICAO")); }

std::vector<QSqlRecord> TPerfilStore::Ler(int codigo)
{
    return loja_.rows(S("select * from PERFIL where CODIGO = :c"), {{S("c"), codigo}});
}

void TPerfilStore::Inserir(const QVariantMap& valores) { kv::db::RowStatement(S("PERFIL")).set(valores).insert(loja_); }

void TPerfilStore::Alterar(int codigo, const QVariantMap& valores)
{
    kv::db::RowStatement(S("PERFIL")).set(valores).where(S("CODIGO"), codigo).update(loja_);
}

// count(*) gives a row even when nothing matches, so an unused profile yields 0.
int TPerfilStore::Usuarios(int codigo)
{
    return loja_.scalar(S("select count(*) from USUARIO where ID_PERFIL = :c"), {{S("c"), codigo}}).toInt();
}

void TPerfilStore::Excluir(int codigo) { loja_.execute(S("delete from PERFIL where CODIGO = :c"), {{S("c"), codigo}}); }
