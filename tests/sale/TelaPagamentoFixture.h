#pragma once
// The sale screen logged in on a shop with the till of the day open, one
// NFC-e series and the item-entry products, and the tender screen ready:
// the fixture of the tests that ring up a sale and take it through "Receber".
#include "EntradaFixture.h"
#include "VendaFixture.h"
#include "platform/DataSet.h"

#include "payment/uFormConfirmaPG.h"
#include "sale/ControladorVenda.h"
#include "sale/uFormPrincipal.h"
#include "support/FakeClock.h"

#include <QLineEdit>
#include <QPushButton>
#include <QtTest/QTest>
#include <functional>
#include <memory>

class TelaPagamentoFixture : public LojaVendaFixture {
protected:
    // The closing's pauses pass on this clock.
    kvtest::FakeClock relogio{QDateTime::currentDateTime()};
    std::unique_ptr<TFormVenda> f;
    std::unique_ptr<TFormConfirmaPG> tela;

    void SetUp() override
    {
        LojaVendaFixture::SetUp();
        if (HasFatalFailure())
            return;
        d->Valores().FSerie = QStringLiteral("SERIE01");
        exec(QStringLiteral("insert into ECF (SERIAL, TIPO, ECF_CAIXA, ECF_LOJA) values ('SERIE01', 'NFC-E', 1, '001')"));
        d->Tabelas().QryECF.open(d->Conexoes().Conexao, QStringLiteral("select * from ECF"));
        entradatest::criarProdutos(d->Conexoes().Conexao);
        PrepararLoja();
        d->Servicos().AtualizaDataHora();
        abrirCaixa(2, d->Servicos().DataHoje());
        permissao(kPerfilCaixa, 5, "S"); // "Receber"
        f = std::make_unique<TFormVenda>(d->Pecas());
        AntesDeEntrar();
        op.modals.push_back(entrar(QStringLiteral("caixa"), QStringLiteral("cx2")));
        f->show();
        ASSERT_TRUE(f->editBarras->isEnabled());
        // No emission service here: the hand-off has its own tests, and its
        // messages would take the answers these tests script.
        f->EnviarNFCE = {};
        tela = std::make_unique<TFormConfirmaPG>(TServicosPagamento{d->Pecas(), f.get()});
        op.messages.clear();
    }
    void TearDown() override
    {
        tela.reset();
        if (f)
            f->FimPrograma = true;
        f.reset();
        LojaVendaFixture::TearDown();
    }
    // Rows the test needs before the screens open.
    virtual void PrepararLoja() {}
    // The sale form exists and nobody has logged in yet.
    virtual void AntesDeEntrar() {}

    void vender(const char* codigo)
    {
        QTest::keyClicks(f->editBarras, QString::fromUtf8(codigo));
        tecla(f->editBarras, Qt::Key_Return);
    }
    // "Receber" with the tender screen driven by step.
    void receber(std::function<void(TFormConfirmaPG&)> passo)
    {
        op.modals.push_back([passo](QDialog* dlg) {
            auto* t = qobject_cast<TFormConfirmaPG*>(dlg);
            EXPECT_NE(t, nullptr) << dlg->objectName().toStdString() << " " << dlg->metaObject()->className();
            if (!t)
                return int(QDialog::Rejected);
            t->show();
            if (t->isVisible() && passo)
                passo(*t);
            const int r = t->result();
            t->hide();
            return r;
        });
        f->btnFechar->click();
        concluirFechamento();
    }
    // The recorded sale's receipts and clearing run on the clock: let it run.
    void concluirFechamento()
    {
        for (int i = 0; i < 2000 && f->Controlador && f->Controlador->Ocupado(); ++i)
            relogio.advance(100);
        ASSERT_FALSE(f->Controlador && f->Controlador->Ocupado());
    }
};
