#pragma once
// Functions, permissions, hotkeys and the limit releases of the profiles.
#include "core/ServicosLogin.h"

#include <QSqlRecord>
#include <QString>
#include <vector>

namespace kv::db { class Connection; }

class TPermissoes {
public:
    explicit TPermissoes(kv::db::Connection& loja);

    // Inserts the function when it is not registered yet (tag 0: nothing).
    void CadastrarFuncao(int pTag, int pGrupo, const QString& pDescricao);
    // Profile 1 may run everything; others only with an "S" row.
    bool VerificaFuncao(int pTag, int pPerfil);
    void SalvarFuncao(int pTag, int pPerfil, const QString& sAtivo);
    void SalvarTecla(int pTag, int pTecla, const QString& sCtrl);
    // CODIGO, DESCRICAO of every function group, by DESCRICAO.
    std::vector<QSqlRecord> Grupos();
    // TAG, DESCRICAO, ID_GRUPO, Chave, Ctrl of a group's functions, by DESCRICAO.
    std::vector<QSqlRecord> FuncoesDoGrupo(const QVariant& grupo);
    // Chave, Ctrl of the function; empty when it is not registered.
    std::vector<QSqlRecord> Tecla(int pTag);
    // Gives the profile a denied row for the function when it has none.
    void GarantirPermissao(int pTag, int pPerfil);
    // ID_PERFIL of the user; 0 when none.
    int RetornaPerfilUsuario(int vID);
    // The limit column vCampo of PERFIL for the profile; when it is not above
    // 0, asks another user's login and answers that user's value.
    double ValidaLiberacao(const QString& vCampo, int vPerfil, int& FIDUsuarioLib, QString& FUsuarioLib);
    // What the login dialog these checks open reads (set by the data module).
    TServicosLogin Login;

private:
    kv::db::Connection& loja_;
};
