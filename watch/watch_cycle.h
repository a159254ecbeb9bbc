#pragma once
// One watch tick as a plain function over small ports (filled in with the window).
