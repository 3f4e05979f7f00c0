/*
 * Builds a whole sale station from connection settings and a folder, so that two processes can
 * work on the same store. The constructor opens the data module, loads the tables and the date,
 * creates the sale and the NFC-e sender, and joins them to the controller through callbacks. A
 * request for an NFC-e leaves the controller, is counted and goes to the asynchronous sender,
 * which receives the controller's completion callback. A test then advances the fake clock until
 * the controller is idle.
 */
#pragma once
// A station over a store and a folder, as a test and the child process it
// kills run it: the main data module, the sale and its controller with no
// screen, the NFC-e hand-off, and the store the child finds in its
// environment (KV_FECH_*).
#include "db/DemoStore.h"
#include "core/ConexoesEstacao.h"
#include "core/ServicosLoja.h"
#include "core/TabelasTrabalho.h"
#include "core/udmPrincipal.h"
#include "platform/DataSet.h"
#include "sale/ComprovantesVenda.h"
#include "sale/ControladorVenda.h"
#include "sale/EnvioNFCe.h"
#include "sale/ImpressoraVenda.h"
#include "sale/ParametrosVenda.h"
#include "sale/Venda.h"
#include "support/DbTestSupport.h"
#include "support/FakeClock.h"
#include "support/ScriptedOperator.h"

#include <gtest/gtest.h>
#include <memory>

namespace vendatest {

using kv::db::Engine;

// Drops the printed text but hands out the real receipts object. It holds only a reference, so
// that object must outlive it; in Estacao the order of the members sees to this.
class ImpressaoNula : public IImpressaoVenda {
public:
    explicit ImpressaoNula(TComprovantesVenda& c) : comp_(c) {}
    void ImprimirTexto(const QStringList&) override {}
    TComprovantesVenda& Comprovantes() override { return comp_; }

private:
    TComprovantesVenda& comp_;
};

// One station over a store and a folder: the parent's and the child's.
struct Estacao {
    kvtest::ScriptedOperator op;
    std::unique_ptr<Tdm> d;
    TParametrosVenda par;
    std::unique_ptr<TImpressoraVenda> imp;
    std::unique_ptr<TVenda> venda;
    std::unique_ptr<TComprovantesVenda> comp;
    std::unique_ptr<ImpressaoNula> impressao;
    std::unique_ptr<TEnvioNFCe> envio;
    std::unique_ptr<TControladorVenda> c;
    int pedidos = 0; // NFC-e requests this station made

    Estacao(const kv::db::ConnectionSettings& loja, const QString& pasta)
    {
        d = std::make_unique<Tdm>(nullptr);
        d->Conexoes().Conexao.open(loja);
        d->Valores().vCaminho = pasta;
        d->Valores().FSerie = kv::storedb::demoStationSerial();
        d->Tabelas().CONTRIBUINTE.open(d->Conexoes().Conexao, QString::fromUtf8("select * from CONTRIBUINTE"));
        d->Tabelas().QryECF.open(d->Conexoes().Conexao, QString::fromUtf8("select * from ECF"));
        // Must come before DataHoje is read, since that date becomes the sale's date in the next
        // line.
        d->Servicos().AtualizaDataHora();
        d->Valores().vDataECF = d->Servicos().DataHoje();
        imp = std::make_unique<TImpressoraVenda>();
        venda = std::make_unique<TVenda>(pasta);
        venda->CriarDataSetsVenda();
        comp = std::make_unique<TComprovantesVenda>(*venda, d->Pecas());
        impressao = std::make_unique<ImpressaoNula>(*comp);
        envio = std::make_unique<TEnvioNFCe>(d->Conexoes().Conexao, par, *imp);
        envio->Serial = d->Valores().FSerie;
        envio->Venda = venda.get();
        par.PERGUNTAIMP = true;
        // User and company are read once and captured by value below. A store without the user
        // CAIXA would give 0.
        const int usuario = d->Conexoes()
                                .Conexao.scalar(QString::fromUtf8("select ID from USUARIO where NOMEUSUARIO = 'CAIXA'"))
                                .toInt();
        const int empresa = d->Tabelas().CONTRIBUINTE.value(0, QString::fromUtf8("ID")).toInt();
        TEstacaoVenda e = EstacaoVenda(d->Pecas());
        e.loja = &d->Conexoes().Conexao;
        // The callbacks capture this, so the station must stay where it was built. Its unique_ptr
        // members and its own destructor leave it neither copyable nor movable.
        e.CreateID = [this](const QString& t) { return d->Servicos().CreateID(t); };
        e.CaixaAberto = [this](int u) { return d->Servicos().GetCaixaAbertoDia(u); };
        e.Serial = [this] { return d->Valores().FSerie; };
        e.Empresa = [empresa] { return empresa; };
        e.DataECF = [this] { return d->Valores().vDataECF; };
        e.Usuario = [usuario] { return usuario; };
        e.NomeUsuario = [] { return QString::fromUtf8("CAIXA"); };
        e.NaoFiscal = [] { return false; };
        c = std::make_unique<TControladorVenda>(*venda, par, std::move(e), *impressao, op);
        c->EnviarNFCe = [this](int coo, bool imprimir, const QString&, TControladorVenda::FimNFCe fim) {
            // Counts requests as they are made, whatever becomes of them; true is returned before
            // the result is known.
            ++pedidos;
            envio->EnviarNFCeAssincrono(coo, imprimir, false, std::move(fim));
            return true;
        };
    }
    ~Estacao()
    {
        // The controller goes before the sender because its EnviarNFCe callback uses envio.
        c.reset();
        envio.reset();
    }
    void concluir(kvtest::FakeClock& relogio)
    {
        // At most 600 steps of 100 ms, which is 60 seconds of fake time, and fewer if the
        // controller finishes sooner.
        for (int i = 0; i < 600 && c->Ocupado(); ++i)
            relogio.advance(100);
        // On failure this returns from concluir alone, so the calling test runs on unless it
        // checks for a fatal failure.
        ASSERT_FALSE(c->Ocupado());
    }
    // The query has to name its parameters :c for the coupon number and :s for the station's
    // serial.
    QVariant contar(const char* sql, int coo)
    {
        return d->Conexoes().Conexao.scalar(
            QString::fromUtf8(sql), {{QString::fromUtf8("c"), coo}, {QString::fromUtf8("s"), d->Valores().FSerie}});
    }
};

inline kv::db::ConnectionSettings lojaDoAmbiente()
{
    kv::db::ConnectionSettings s;
    // The engine travels as its number. An unset or unreadable variable gives 0, which is cast
    // without a check, so the parent has to set it before starting the child.
    s.engine = Engine(qEnvironmentVariableIntValue("KV_FECH_ENGINE"));
    s.database = qEnvironmentVariable("KV_FECH_DB");
    s.host = qEnvironmentVariable("KV_FECH_HOST");
    s.port = qEnvironmentVariableIntValue("KV_FECH_PORT");
    s.user = qEnvironmentVariable("KV_FECH_USER");
    s.password = qEnvironmentVariable("KV_FECH_PASSWORD");
    return s;
}

} // namespace vendatest
