<?xml version="1.0"?>
<!-- Each level calls the named template twice: 2^200 runs, each writing a
     line of text, while nesting stays 400 template runs deep. -->
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
  <xsl:output method="text"/>
  <xsl:template match="/">
    <xsl:call-template name="twice">
      <xsl:with-param name="n" select="401"/>
    </xsl:call-template>
  </xsl:template>
  <xsl:template name="twice">
    <xsl:param name="n"/>
    <xsl:if test="$n &gt; 0">
      <xsl:value-of select="concat('level ', $n, '&#10;')"/>
      <xsl:call-template name="twice">
        <xsl:with-param name="n" select="$n - 2"/>
      </xsl:call-template>
      <xsl:call-template name="twice">
        <xsl:with-param name="n" select="$n - 2"/>
      </xsl:call-template>
    </xsl:if>
  </xsl:template>
</xsl:stylesheet>
