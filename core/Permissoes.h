#pragma once
// Functions, permissions, hotkeys and the limit releases of the profiles.
#include "platform/Database.h"

#include <QString>

class TPermissoes {
public:
    explicit TPermissoes(kv::db::Connection& loja);

    // Inserts the function when it is not registered yet (tag 0: nothing).
    void CadastrarFuncao(int pTag, int pGrupo, const QString& pDescricao);
    // Profile 1 may run everything; others only with an "S" row.
    bool VerificaFuncao(int pTag, int pPerfil);
    void SalvarFuncao(int pTag, int pPerfil, const QString& sAtivo);
    void SalvarTecla(int pTag, int pTecla, const QString& sCtrl);
    // ID_PERFIL of the user; 0 when none.
    int RetornaPerfilUsuario(int vID);
    // The limit column vCampo of PERFIL for the profile; when it is not above
    // 0, asks another user's login and answers that user's value.
    double ValidaLiberacao(const QString& vCampo, int vPerfil, int& FIDUsuarioLib, QString& FUsuarioLib);

private:
    kv::db::Connection& loja_;
};
