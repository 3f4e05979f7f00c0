#pragma once
// A main data module on a fresh SQLite store and audit file, with one
// company, three profiles and a few users; no start-up. The station server
// stand-in answers from the same store once servidorEstacao() ran.
#include "core/PecasEstacao.h"
#include "core/uFormSenha.h"
#include "core/ConexoesEstacao.h"
#include "core/ServicosLoja.h"
#include "core/TabelasTrabalho.h"
#include "core/udmPrincipal.h"
#include "sim/stationserver/StationServer.h"
#include "support/ScriptedOperator.h"
#include "support/TestStation.h"

#include <QDialog>
#include <QKeyEvent>
#include <QVariantMap>
#include <QWidget>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

class LojaFixture : public ::testing::Test {
protected:
    kvtest::TestStation st;
    kvtest::ScriptedOperator op;
    std::unique_ptr<Tdm> d;

    // Profiles: 1 administrator, 2 cashier, 3 manager.
    static constexpr int kPerfilAdmin = 1;
    static constexpr int kPerfilCaixa = 2;
    static constexpr int kPerfilGerente = 3;

    std::unique_ptr<kvsim::StationServer> server;

    void SetUp() override;
    void TearDown() override;

    // The station's pieces as the program hands them to its screens: with
    // a salesperson password dialog on the store (made on first use).
    TPecasEstacao pecas();

    // Starts the station server on the store and writes the station's
    // ConfigGeral.ini for it (enciphered as the station keeps it).
    void servidorEstacao();

    void exec(const QString& sql, const QVariantMap& p = {});
    QVariant scalar(const QString& sql, const QVariantMap& p = {});
    void usuario(int id, const QString& nome, const QVariant& senha, int perfil);
    void permissao(int perfil, int tag, const char* ativo);
    // Rows of LOG in the audit database.
    int linhasLog();

    // A modal step that logs in with these texts and returns the dialog's result.
    static std::function<int(QDialog*)> entrar(const QString& usuario, const QString& senha);
    static std::function<int(QDialog*)> cancelar();
    // Key press and release as the window system delivers them.
    static void tecla(QWidget* w, int key, Qt::KeyboardModifiers m = Qt::NoModifier, const QString& texto = {});

private:
    std::unique_ptr<TPasswordDlg> senhaVendedor_;
};
