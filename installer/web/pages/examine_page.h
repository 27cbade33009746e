// "/examine.html": the problems the examinations before the installation reported, and the
// administrator's choice to go on regardless.
#pragma once

#include <string>

#include "installer/web/pages/page_server.h"
#include "installer/web/pages/page_templates.h"

class TiXmlElement;

// Serves "/examine.html", GET or POST.
void handleExaminePage(PageCall& call, RequestGate& gate);
// The POST builder: sends "set_pre_examine" with the "strong_yes" decision; returns the answer.
std::string readExamineForm(PageCall& call);
// The list block of the "warning" children of `warnings` (may be null): names and error texts
// as page text, web addresses in the error texts as links.
std::string renderExamineWarnings(const TiXmlElement* warnings);
