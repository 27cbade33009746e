// The URL table of the pages an administrator works with once logged in.
#pragma once

class PageServer;

// Registers the summary, preferences, product selection, component, examination, settings and
// progress pages, and the clear, cancel, percentage and log endpoints, on `server`.
void registerBrowserPages(PageServer& server);
