// The page of kiv view.
'use strict';
