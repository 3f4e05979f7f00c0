#pragma once
// The users (USUARIO) and the profiles (PERFIL) they log in with. The
// register screens and the login read and write them here.
#include <QSqlRecord>
#include <QVariantMap>
#include <vector>

namespace kv::db { class Connection; }

class TUsuarioStore {
public:
    explicit TUsuarioStore(kv::db::Connection& loja) : loja_(loja) {}

    // ID, NOMECOMPLETO of every user, by ID.
    std::vector<QSqlRecord> Lista();
    // ID, NOMECOMPLETO, ID_PERFIL, NOMEUSUARIO, PASSWORD; empty when absent.
    std::vector<QSqlRecord> Ler(int id);
    // 'perfil' null leaves the profile empty.
    void Inserir(const QString& nomeCompleto, const QVariant& perfil, const QString& login, const QString& senha);
    void Alterar(int id, const QString& nomeCompleto, const QVariant& perfil, const QString& login, const QString& senha);
    void Excluir(int id);

    // Users that may log in (not blocked, with a profile) whose login name
    // in upper case is 'nome', or whose number is 'id': ID, NOMEUSUARIO,
    // ID_PERFIL, the profile's DESCRICAO and PASSWORD, to be compared by the
    // caller.
    std::vector<QSqlRecord> ParaLoginPorNome(const QString& nome);
    std::vector<QSqlRecord> ParaLoginPorId(int id);

private:
    std::vector<QSqlRecord> ParaLogin(const QString& condicao, const QVariant& valor);
    kv::db::Connection& loja_;
};

class TPerfilStore {
public:
    explicit TPerfilStore(kv::db::Connection& loja) : loja_(loja) {}

    // CODIGO, DESCRICAO of every profile, by CODIGO or by DESCRICAO.
    std::vector<QSqlRecord> PorCodigo();
    std::vector<QSqlRecord> PorDescricao();
    // The whole row; empty when absent.
    std::vector<QSqlRecord> Ler(int codigo);
    // Column -> value; the column names are checked against plain names.
    void Inserir(const QVariantMap& valores);
    void Alterar(int codigo, const QVariantMap& valores);
    // Users still holding the profile.
    int Usuarios(int codigo);
    void Excluir(int codigo);

private:
    kv::db::Connection& loja_;
};
